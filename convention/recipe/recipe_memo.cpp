/*
 * Remembers what was printed with a recipe and gives it back while that recipe still stands.
 * Saving writes the header, the scan facts, a stamp per recipe file and the printed text; reading
 * takes the same parts in the same order and gives up at the first mismatch, so the two must
 * change together.
 */
#include "convention/recipe/recipe_memo.hpp"

#include <fcntl.h>

#include "convention/base/cache_text.hpp"
#include "qeb/file.hpp"
#include "qeb/paths.hpp"

namespace lacuret {
namespace fs = std::filesystem;

namespace {
// Bump when this file's layout changes.
const std::string FORMAT = "kuzo recipe memo 2\n";
// Closes the memo, so that a file cut short is not taken for a whole one.
const std::string END = "end\n";
}  // namespace

recipe_memo::recipe_memo(fs::path file, const std::string& inputs) : file_(std::move(file)) {
  // A memo left by a program of another identity does not match and is ignored.
  header_ = FORMAT + program_identity();
  put_word(header_, inputs);
}

std::optional<std::string> recipe_memo::printed_for(scan_facts facts) const {
  // A missing memo is no error: the caller makes the recipe again.
  std::error_condition unreadable;
  const std::string loaded = qeb::file::to_string(file_.string(), unreadable, qeb::file::links::refused);
  if (unreadable) return std::nullopt;
  cache_text_reader in(loaded);
  scan_facts kept_facts = 0;
  file_stamp kept;
  std::size_t count = 0;
  if (!in.literal(header_) || !in.number(kept_facts, '\n') || kept_facts != facts || !in.number(count, '\n'))
    return std::nullopt;
  for (std::size_t i = 0; i < count; ++i) {
    std::string_view recipe_file;
    if (!in.word(recipe_file) || !read_stamp(in, kept)) return std::nullopt;
    // A relative path is looked up from the working directory, which is the one it was saved from:
    // the inputs in the header hold the project's absolute path.
    const auto now = stamp_at(AT_FDCWD, std::string(recipe_file).c_str());
    if (!now || !(*now == kept)) return std::nullopt;
  }
  std::string_view printed;
  if (!in.word(printed) || !in.literal(END) || !in.at_end()) return std::nullopt;
  return std::string(printed);
}

// Call it once the recipe files have their final bytes, for it stamps them as they are now.
void recipe_memo::save(scan_facts facts, const std::vector<fs::path>& recipe_files,
                       const std::string& printed) const {
  std::string text = header_;
  text += std::to_string(facts) + "\n" + std::to_string(recipe_files.size()) + "\n";
  for (const auto& recipe_file : recipe_files) {
    const auto stamp = stamp_at(AT_FDCWD, recipe_file.c_str());
    if (!stamp) return;  // gone already: nothing to vouch for
    put_word(text, recipe_file.native());
    put_stamp(text, *stamp);
  }
  put_word(text, printed);
  write_cache_file(file_, text + END, "recipe memo");
}

fs::path recipe_memo_file(const fs::path& project, const std::string& target, bool remote) {
  return get_target_dir(project, target, remote) / ".recipe-memo";
}
}  // namespace lacuret
