/*
 * Picks the handler for a command by trying an ordered table of conditions, mostly on the first
 * bare word, and taking the first that holds. Conditions overlap, so moving an entry changes which
 * command runs.
 */
#include "app/dispatch.hpp"

#include <filesystem>

namespace kuzo::cli {
namespace {
// Each instantiation is a plain function, which is what the pointer in branch_t can hold; a
// capturing lambda would not fit.
template <const char* word>
bool is(const dispatch_context& c) {
  return c.cli.options.dir == word;
}

bool ends_with_help(const std::string& word) {
  // The size test comes first because size() - 4 would wrap round for shorter words.
  return word.size() >= 4 && word.compare(word.size() - 4, 4, "help") == 0;
}

bool wants_help(const dispatch_context& c) {
  return c.cli.options.show_help || c.argc < 2 || ends_with_help(c.cli.options.dir);
}

// Tried after the command names, so `ci` means the command even when a directory ci exists, while
// `./ci` builds that directory. A path that can't be examined counts as no directory.
bool names_directory(const dispatch_context& c) {
  std::error_code ec;
  return !c.cli.options.dir.empty() && std::filesystem::is_directory(c.cli.options.dir, ec);
}

bool anything(const dispatch_context&) { return true; }

// Named arrays, because a string literal can't be a template argument.
constexpr char build[] = "build";
constexpr char envzip[] = ".envzip";
constexpr char dot_run[] = ".run";
constexpr char remote_procedure[] = "remote_procedure";
constexpr char connect[] = "connect";
constexpr char run[] = "run";
constexpr char cmaketpl[] = "cmaketpl";
constexpr char ci[] = "ci";
}  // namespace

const std::vector<branch_t>& dispatch_table() {
  // Commands whose remaining words are free-form come before the help condition.
  static const std::vector<branch_t> table = {
      {"build", is<build>, handle_build},
      {".envzip", is<envzip>, handle_envzip},
      {".run", is<dot_run>, handle_dot_run},
      {"remote_procedure", is<remote_procedure>, handle_remote_procedure},
      {"connect", is<connect>, handle_connect},
      {"run", is<run>, handle_run},
      {"help", wants_help, handle_help},
      {"cmaketpl", is<cmaketpl>, handle_cmaketpl},
      {"ci", is<ci>, handle_ci},
      {"local build", names_directory, handle_local_build},
      {"unmatched", anything, handle_unmatched},
  };
  return table;
}

const branch_t& choose_branch(const dispatch_context& context) {
  for (const auto& branch : dispatch_table())
    if (branch.matches(context)) return branch;
  // Not reached while the last entry accepts everything; it gives the function a result on every
  // path.
  return dispatch_table().back();
}
}  // namespace kuzo::cli
