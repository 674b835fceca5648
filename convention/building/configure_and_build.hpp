#pragma once
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace lacuret {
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
}  // namespace lacuret
