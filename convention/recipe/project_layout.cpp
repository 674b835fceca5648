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
  recipe_memo_opener(const fs::path& project, const std::string& target, bool remote,
                     const std::set<fs::path>& sources, const std::optional<std::string>& org,
                     const std::optional<std::string>& name, const repo_deps& deps, const kuzoignore_t& ignore)
      : project_(project), target_(target), remote_(remote), sources_(sources), org_(org), name_(name), deps_(deps),
        ignore_(ignore) {}
  const recipe_memo* operator()() {
    if (!memo_ && distro::tool_from_name("hunter"))
      memo_.emplace(recipe_memo_file(project_, target_, remote_),
                    recipe_memo_key(project_, target_, remote_, sources_, org_, name_, deps_, ignore_.ignored_dirs,
                                    distro::target_dir_from_tool("hunter")));
    return memo_ ? &*memo_ : nullptr;
  }

 private:
  const fs::path& project_;
  const std::string& target_;
  bool remote_;
  const std::set<fs::path>& sources_;
  const std::optional<std::string>& org_;
  const std::optional<std::string>& name_;
  const repo_deps& deps_;
  const kuzoignore_t& ignore_;
  std::optional<recipe_memo> memo_;
};
}  // namespace

void infer_project_layout(const fs::path& project, std::set<fs::path> sources, const std::string& target, bool remote,
                          std::optional<std::string> org, std::optional<std::string> name, repo_deps deps,
                          kuzoignore_t& ignore, const std::function<void(const project_layout_t&)>& scanned) {
  // At -v the scan and the generation tell what they do file by file: they run whole.
  const bool memo_allowed = log::verbosity < 2;
  recipe_memo_opener open_memo(project, target, remote, sources, org, name, deps, ignore);
  std::optional<std::string> printed;
  const auto read_memo_for = [&](scan_facts facts) {
    const auto* memo = memo_allowed ? open_memo() : nullptr;
    if (memo != nullptr) printed = memo->printed_for(facts);
    return printed.has_value();
  };
  const auto layout =
      scan_project_layout(project, sources, org, name, ignore, scan_cache_file(project, target, remote), read_memo_for);
  if (scanned) scanned(layout);
  if (layout.unchanged) {
    std::cout << *printed << std::flush;
    return;
  }
  // Its key is taken before the recipe is made: an input changed meanwhile is seen next time.
  const auto* memo = memo_allowed && layout.facts ? open_memo() : nullptr;
  std::vector<fs::path> recipe_files;
  {
    const captured_output captured;
    print_convention_summary(layout, fs::canonical(project), ignore);
    print_sources_compiled_nowhere(layout, fs::canonical(project));
    recipe_files = generate_project_recipe(project, target, remote, layout, deps, ignore.ignored_dirs,
                                           distro::target_dir_from_tool("hunter"));
    printed = captured.text();
  }
  if (memo != nullptr) memo->save(*layout.facts, recipe_files, *printed);
}
}  // namespace lacuret
