/*
 * Turns the findings of a scan into the recipe's files, and separately builds the text that tells
 * a later build whether that recipe still stands. Generation takes the programs of the project
 * root out of the map, writes one file per remaining directory, then the top-level files, and
 * gathers the path of each file written. The key is built before the generation runs and only
 * describes its inputs. The two go together: an input that the generation starts to use must enter
 * the key too, or an outdated recipe is kept.
 */
#include "convention/recipe/project_recipe.hpp"

#include <iostream>
#include <stdexcept>
#include <type_traits>
#include <variant>

#include "console/log.hpp"
#include "console/symbols.hpp"
#include "console/termcolor.hpp"
#include "convention/scan/build_settings.hpp"
#include "convention/base/build_tree.hpp"
#include "convention/base/cache_text.hpp"
#include "convention/base/cmake_text.hpp"
#include "convention/recipe/cmakelists_generation.hpp"
#include "convention/recipe/recipe_dependency_rows.hpp"
#include "qeb/paths.hpp"

namespace lacuret {
namespace fs = std::filesystem;

std::vector<fs::path> generate_project_recipe(const fs::path& project, const std::string& target, bool remote,
                                              const project_layout_t& layout, const repo_deps& deps,
                                              const std::vector<fs::path>& ignored_dirs, const fs::path& hunter_dir) {
  mk_cmakelists_dir(project, target, remote);
  const fs::path recipe_dir = get_cmakelists_dir(project, target, remote, true);
  const fs::path canonical_project = fs::canonical(project);

  // A copy, because the root's entry is taken out below while the caller goes on using the layout.
  programs_by_dir_t programs = layout.programs;
  std::vector<executable_t> root_programs;
  // The scan's map is searched by the canonical project path, so its keys must be spelled that
  // way. Without programs at the root, `root_programs` stays empty.
  if (auto root = programs.find(canonical_project); root != programs.end()) {
    root_programs = std::move(root->second);
    programs.erase(root);
  }

  // test/unit holds tests, src/test does not.
  const std::set<fs::path> test_dirs(tests_dir.begin(), tests_dir.end());
  std::vector<fs::path> files;
  for (const auto& [dir, dir_programs] : programs) {
    // By its elements: a source folder that is a link stays where the project has it.
    const fs::path rel = dir.lexically_relative(canonical_project);
    fs::create_directories(recipe_dir / rel);
    // With the project at /w/app, the directory /w/app/tools gives `rel` = tools and a recipe in
    // recipe_dir/tools. An absolute `dir` replaces `project` in `project / dir`, so the source
    // directory is then /w/app/tools itself.
    for (auto& file : generate_subdir_cmakelists(recipe_dir / rel, fs::absolute(project / dir), rel, layout.org,
                                                 layout.name, dir_programs, any_is_parent_of(test_dirs, rel)))
      files.push_back(std::move(file));
  }

  // Comes after the loop, since the map that the loop reads is moved away here.
  for (auto& file : generate_top_cmakelists({.recipe_dir = recipe_dir,
                                             .project = project,
                                             .org = layout.org,
                                             .name = layout.name,
                                             .sources = layout.sources,
                                             .ignored_dirs = ignored_dirs,
                                             .library_sources = layout.library_sources,
                                             .deps = deps,
                                             .root_programs = std::move(root_programs),
                                             .programs_by_dir = std::move(programs),
                                             .marker_dirs = layout.marker_dirs,
                                             .hunter_dir = hunter_dir}))
    files.push_back(std::move(file));

  log::success() << "CMake build recipes inferred by convention in "
                 << quoted_path(recipe_dir.lexically_relative(canonical_project).string()) << std::endl;
  // The memo stamps the files of this list: one left out could be edited or deleted later without
  // the recipe being made again.
  return files;
}

namespace {
// A value of the templates' context, written so that no two values read the same.
void put_node(std::string& text, const mstch::node& node) {
  std::visit(
      [&](const auto& value) {
        using value_t = std::decay_t<decltype(value)>;
        if constexpr (std::is_same_v<value_t, std::string>) {
          put_word(text, value);
        } else if constexpr (std::is_same_v<value_t, mstch::map>) {
          // The count goes before the items to show where a nested value ends: [[a], b] begins
          // with "array 2", "array 1", but [[a, b]] with "array 1", "array 2".
          text += "map " + std::to_string(value.size()) + "\n";
          for (const auto& [key, item] : value) {
            put_word(text, key);
            put_node(text, item);
          }
        } else if constexpr (std::is_same_v<value_t, mstch::array>) {
          text += "array " + std::to_string(value.size()) + "\n";
          for (const auto& item : value) put_node(text, item);
        } else if constexpr (std::is_arithmetic_v<value_t>) {
          text += "number " + std::to_string(value) + "\n";
        } else if constexpr (std::is_same_v<value_t, std::monostate>) {
          text += "nothing\n";
        } else {
          // Code, not data: two renders cannot be told the same from it.
          throw std::logic_error("a dependency row holds code");
        }
      },
      node.base());
}
}  // namespace

// The memo compares this text as a whole, so adding, dropping or reordering a part makes the
// recipes in place be generated once more.
std::string recipe_memo_key(const recipe_request& request, const std::vector<fs::path>& ignored_dirs,
                            const fs::path& hunter_dir) {
  const fs::path& project = request.project;
  const std::string& target = request.target;
  const std::set<fs::path>& sources = request.sources;
  std::string text;
  // Paths are written as the project is named, relative to the working directory, and as it resolves.
  put_word(text, project.native());
  put_word(text, fs::absolute(project).native());
  put_word(text, fs::canonical(project).native());
  // Weakly canonical, for the recipe directory may not exist yet; the project itself must, or the
  // line above throws.
  put_word(text, fs::weakly_canonical(get_target_dir(project, target, request.remote) / "recipe").native());
  put_word(text, target);
  text += request.remote ? "remote\n" : "local\n";
  // The source directories named, or the defaults: where each leads, for a link among them may be moved.
  text += sources.empty() ? "default sources\n" : std::to_string(sources.size()) + " sources\n";
  // The set is sorted, so the order in which the directories were named does not change the key.
  std::vector<fs::path> source_dirs(sources.begin(), sources.end());
  if (sources.empty()) source_dirs.assign(default_source_dirs.begin(), default_source_dirs.end());
  for (const auto& dir : source_dirs) {
    // A directory that is missing or cannot be examined is written as "none" instead of throwing.
    // Creating it later puts its path there, which changes the key.
    std::error_code ec;
    put_word(text, dir.native());
    put_word(text, fs::is_directory(project / dir, ec) ? fs::weakly_canonical(project / dir).native() : "none");
  }
  // Unset and empty stay apart: "no org" against "org ". The prefix also keeps an organization
  // called "no org" distinct, as "org no org".
  put_word(text, request.org ? "org " + *request.org : "no org");
  put_word(text, request.name ? "name " + *request.name : "no name");
  put_word(text, hunter_dir.native());
  // The order counts here: the same directories listed differently give another key.
  text += std::to_string(ignored_dirs.size()) + " ignored\n";
  for (const auto& dir : ignored_dirs) put_word(text, dir.native());
  // Dependencies enter the key through these rows, so a field of `repo_deps` that no row carries
  // does not change it.
  const dependency_rows rows = make_dependency_rows(request.deps);
  for (const auto* part : {&rows.deps, &rows.platform_deps, &rows.components_link_target})
    put_node(text, mstch::node(*part));
  text += recipe_template_overrides(project);
  // What is printed, and how.
  text += "verbosity " + std::to_string(log::verbosity);
  // The memo prints the kept text again as it was: text made with colours must not be replayed
  // where they are off, nor UTF-8 symbols where plain ones are wanted.
  text += termcolor::_internal::is_colorized(std::cout) ? " colours" : "";
  text += console_symbols::use_utf8_symbols ? " utf-8\n" : "\n";
  return text;
}
}  // namespace lacuret
