#include "convention/recipe/project_layout.hpp"

#include <iostream>
#include <vector>

#include "console/log.hpp"
#include "convention/base/captured_output.hpp"
#include "convention/recipe/project_recipe.hpp"
#include "convention/scan/convention_summary.hpp"
#include "convention/recipe/recipe_memo.hpp"
#include "distro/distro.hpp"
#include "qeb/paths.hpp"

namespace lacuret {
namespace fs = std::filesystem;

fs::path scan_cache_file(const fs::path& project, const std::string& target, bool remote) {
  return get_target_dir(project, target, remote) / ".scan-cache";
}

fs::path ignore_answers_file(const fs::path& project, const std::string& target, bool remote) {
  return get_target_dir(project, target, remote) / ".ignore-answers";
}

namespace {
// The memo of the recipe in place, opened on first use: only once the scan has added the directories of use-cmake
// markers to the ignored ones is its key known. Without a hunter tool there is no recipe to remember: the build
// goes the whole way and the generation tells why.
class recipe_memo_opener {
 public:
  recipe_memo_opener(const recipe_request& request, const kuzoignore_t& ignore) : request_(request), ignore_(ignore) {}
  const recipe_memo* operator()() {
    if (!memo_ && distro::tool_from_name("hunter"))
      memo_.emplace(recipe_memo_file(request_.project, request_.target, request_.remote),
                    recipe_memo_key(request_, ignore_.ignored_dirs, distro::target_dir_from_tool("hunter")));
    return memo_ ? &*memo_ : nullptr;
  }

 private:
  const recipe_request& request_;
  const kuzoignore_t& ignore_;
  std::optional<recipe_memo> memo_;
};
}  // namespace

project_layout_t infer_project_layout(const recipe_request& request, kuzoignore_t& ignore) {
  const fs::path& project = request.project;
  // At -v the scan and the generation tell what they do file by file: they run whole.
  const bool memo_allowed = log::verbosity < 2;
  recipe_memo_opener open_memo(request, ignore);
  std::optional<std::string> printed;
  const auto read_memo_for = [&](scan_facts facts) {
    const auto* memo = memo_allowed ? open_memo() : nullptr;
    if (memo != nullptr) printed = memo->printed_for(facts);
    return printed.has_value();
  };
  auto layout = scan_project_layout(project, request.sources, request.org, request.name, ignore,
                                          scan_cache_file(project, request.target, request.remote), read_memo_for);
  if (layout.unchanged) {
    std::cout << *printed << std::flush;
    return layout;
  }
  // Its key is taken before the recipe is made: an input changed meanwhile is seen next time.
  const auto* memo = memo_allowed && layout.facts ? open_memo() : nullptr;
  std::vector<fs::path> recipe_files;
  {
    const captured_output captured;
    print_convention_summary(layout, fs::canonical(project), ignore);
    print_sources_compiled_nowhere(layout, fs::canonical(project));
    recipe_files = generate_project_recipe(project, request.target, request.remote, layout, request.deps,
                                           ignore.ignored_dirs, distro::target_dir_from_tool("hunter"));
    printed = captured.text();
  }
  if (memo != nullptr) memo->save(*layout.facts, recipe_files, *printed);
  return layout;
}

project_layout_t infer_project_layout(const recipe_request& request, std::vector<std::string>& rules) {
  kuzoignore_t ignore(fs::canonical(request.project), rules, request.target,
                      ignore_answers_file(request.project, request.target, request.remote));
  return infer_project_layout(request, ignore);
}
}  // namespace lacuret
