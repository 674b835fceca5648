#pragma once
#include <filesystem>
#include <string>
#include <vector>

#include "convention/project_layout.hpp"
#include "deps/repo_deps.hpp"

namespace lacuret {
// Writes the CMake recipe of a scanned project into its target's recipe directory (one file per directory of
// programs, then the top-level files) and says where. hunter_dir is the package manager's directory.
void generate_project_recipe(const std::filesystem::path& project, const std::string& target, bool remote,
                             const project_layout_t& layout, repo_deps& deps,
                             const std::vector<std::filesystem::path>& ignored_dirs,
                             const std::filesystem::path& hunter_dir);
}  // namespace lacuret
