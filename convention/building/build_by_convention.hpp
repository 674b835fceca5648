#pragma once
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "convention/scan/build_settings.hpp"
#include "deps/repo_deps.hpp"

namespace lacuret {
// Lays out the build tree, installs the dependencies, then builds the project with its own CMakeLists.txt or
// with the recipe inferred from its sources.
void build_by_convention(build_settings settings);

// Rules keeping the project's local dependencies out of its own scan: "/" + each local dependency directory
// inside the project, relative to it.
std::vector<std::string> local_dependency_exclusions(const std::filesystem::path& project_dir, const repo_deps& deps);
}  // namespace lacuret
