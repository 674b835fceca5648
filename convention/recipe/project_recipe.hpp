#pragma once
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "convention/recipe/recipe_request.hpp"
#include "convention/scan/project_scan.hpp"
#include "deps/repo_deps.hpp"

namespace lacuret {
// Writes the CMake recipe of a scanned project into its target's recipe directory (one file per directory of
// programs, then the top-level files) and says where. hunter_dir is the package manager's directory. Returns the
// files of the recipe.
std::vector<std::filesystem::path> generate_project_recipe(const std::filesystem::path& project,
                                                           const std::string& target, bool remote,
                                                           const project_layout_t& layout, const repo_deps& deps,
                                                           const std::vector<std::filesystem::path>& ignored_dirs,
                                                           const std::filesystem::path& hunter_dir);

// Everything besides the scanned files that the recipe `generate_project_recipe` makes for the request (its
// `sources` as named, its `org` and `name` options) and the text printed with it depend on: two builds with the
// same inputs and the same files make the same recipe.
std::string recipe_memo_key(const recipe_request& request, const std::vector<std::filesystem::path>& ignored_dirs,
                            const std::filesystem::path& hunter_dir);
}  // namespace lacuret
