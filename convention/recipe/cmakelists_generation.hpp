#pragma once
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "convention/base/scan_types.hpp"
#include "deps/repo_deps.hpp"

namespace lacuret {
// Creates the target's recipe directory with its parents.
void mk_cmakelists_dir(std::filesystem::path project, const std::string& target, bool remote);

// The top-level files of a project's recipe: what they are made from.
struct top_recipe_request {
  std::filesystem::path recipe_dir{};
  std::filesystem::path project{};
  std::string org{};
  std::string name{};
  std::set<std::filesystem::path> sources{};
  std::vector<std::filesystem::path> ignored_dirs{};
  path_set library_sources{};
  repo_deps deps{};
  std::vector<executable_t> root_programs{};
  programs_by_dir_t programs_by_dir{};  // those of the other directories
  std::set<std::filesystem::path> marker_dirs{};
  std::filesystem::path hunter_dir{};  // the package manager's directory
};

// Writes recipe_dir/CMakeLists.txt and recipe_dir/cmake/modules/Config.cmake.in, from the project's own
// CMakeLists.txt.tpl and cmake/modules/Config.cmake.in.tpl when it has them. Files whose bytes would not change
// are left untouched. Returns every file written, the pages' among them.
std::vector<std::filesystem::path> generate_top_cmakelists(const top_recipe_request& request);

// Writes recipe_subdir/CMakeLists.txt for the programs of one directory; test directories get one test each.
// Returns every file written, the pages' among them.
std::vector<std::filesystem::path> generate_subdir_cmakelists(const std::filesystem::path& recipe_subdir,
                                                              const std::filesystem::path& source_dir,
                                                              const std::filesystem::path& relative_dir,
                                                              const std::string& org, const std::string& name,
                                                              std::vector<executable_t> programs, bool is_test);

// The texts of the project's own templates that the recipe is made with, when it has them.
std::string recipe_template_overrides(const std::filesystem::path& project);
}  // namespace lacuret
