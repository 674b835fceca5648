#pragma once
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "convention/build_settings.hpp"
#include "deps/repo_deps.hpp"

namespace lacuret {
// Lays out the build tree, installs the dependencies, then builds the project with its own CMakeLists.txt or
// with the recipe inferred from its sources.
void build_by_convention(build_settings settings);

// Whether a project is built with its own CMakeLists.txt, and says so: when asked (-u, or "u" in a dependency
// file; `how_to_undo` tells how to ask otherwise) and it has one, or when its directory holds a use-cmake marker.
bool builds_with_own_cmakelists(const std::filesystem::path& project_dir, bool asked, const std::string& how_to_undo);

// One CMake configure and build of a project whose recipe is generated or its own.
void configure_and_build(const std::filesystem::path& project_dir, const std::string& target,
                         const std::filesystem::path& root_dir, const std::set<std::string>& defines,
                         std::string build_type, bool generate, std::string generator,
                         std::vector<std::string> cmake_args, bool remote_build, std::optional<std::string> only,
                         std::optional<std::filesystem::path> prefix_override, bool install, bool is_dependency,
                         std::optional<unsigned long> jobs, const std::filesystem::path& proxy_toolchain,
                         const std::string& dependency_dir_name = {},
                         std::optional<unsigned long> generated_since = std::nullopt,
                         bool install_every_file = false);

// Rules keeping the project's local dependencies out of its own scan: "/" + each local dependency directory
// inside the project, relative to it.
std::vector<std::string> local_dependency_exclusions(const std::filesystem::path& project_dir, const repo_deps& deps);
}  // namespace lacuret
