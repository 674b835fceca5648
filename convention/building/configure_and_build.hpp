#pragma once
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "convention/building/cmake_request.hpp"

namespace lacuret {
// Whether a project is built with its own CMakeLists.txt, and says so: when asked (-u, or "u" in a dependency
// file; `how_to_undo` tells how to ask otherwise) and it has one, or when its directory holds a use-cmake marker.
bool builds_with_own_cmakelists(const std::filesystem::path& project_dir, bool asked, const std::string& how_to_undo);

// One CMake configure and build of a project whose recipe is generated or its own, in the build folder of
// `root_dir`'s tree (that of the dependency named `dependency_dir_name`, when given), installing into the sysroot
// unless `prefix_override` names another prefix.
void configure_and_build(const cmake_request& request, const std::filesystem::path& root_dir,
                         const std::filesystem::path& proxy_toolchain,
                         const std::optional<std::filesystem::path>& prefix_override = std::nullopt,
                         const std::string& dependency_dir_name = {});
}  // namespace lacuret
