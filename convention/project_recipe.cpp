/*
 * Turns a finished scan into CMake files on disk. The recipe directory is made first, then
 * programs lying directly in the project root are taken out of a copy of the scan's program map.
 * Each remaining directory gets a recipe at the same relative place under the recipe directory,
 * and the top-level files come last, given both groups.
 */
#include "convention/project_recipe.hpp"

#include "console/log.hpp"
#include "convention/build_settings.hpp"
#include "convention/build_tree.hpp"
#include "convention/cmake_text.hpp"
#include "convention/cmakelists_generation.hpp"

namespace lacuret {
namespace fs = std::filesystem;

void generate_project_recipe(const fs::path& project, const std::string& target, bool remote,
                             const project_layout_t& layout, repo_deps& deps,
                             const std::vector<fs::path>& ignored_dirs, const fs::path& hunter_dir) {
  mk_cmakelists_dir(project, target, remote);
  const fs::path recipe_dir = get_cmakelists_dir(project, target, remote, true);
  const fs::path canonical_project = fs::canonical(project);

  programs_by_dir_t programs = layout.programs;
  std::vector<executable_t> root_programs;
  // Left in the map, the root would have the relative path "." and its recipe would be the same
  // CMakeLists.txt that the top-level step writes. Its programs go into the top-level recipe
  // instead.
  if (auto root = programs.find(canonical_project); root != programs.end()) {
    root_programs = std::move(root->second);
    programs.erase(root);
  }

  // test/unit holds tests, src/test does not.
  const std::set<fs::path> test_dirs(tests_dir.begin(), tests_dir.end());
  for (const auto& [dir, dir_programs] : programs) {
    // With the project at /w/app, programs in /w/app/test give "test", so their recipe goes to
    // recipe_dir/test.
    const fs::path rel = fs::relative(dir, project);
    fs::create_directories(recipe_dir / rel);
    generate_subdir_cmakelists(recipe_dir / rel, fs::absolute(project / dir), rel, layout.org, layout.name,
                               dir_programs, any_is_parent_of(test_dirs, rel));
  }

  generate_top_cmakelists(recipe_dir, project, layout.org, layout.name, layout.sources, ignored_dirs,
                          layout.library_sources, deps, root_programs, programs, layout.marker_dirs,
                          hunter_dir);

  log::success() << "CMake build recipes inferred by convention in "
                 << quoted_path(recipe_dir.lexically_relative(canonical_project).string()) << std::endl;
}
}  // namespace lacuret
