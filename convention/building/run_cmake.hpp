#pragma once
#include <filesystem>
#include <optional>
#include <string>

#include "convention/building/cmake_request.hpp"

namespace lacuret {
// Configures and builds one project or dependency with CMake through the proxy toolchain, in `build_dir`,
// installing into `install_prefix` when asked to install. `environment` is what CMake reads from the environment
// at a first configure (`configure_environment`): when it changed since the last configure, the build directory is
// configured from nothing.
void run_cmake(const cmake_request& request, const std::filesystem::path& build_dir,
               const std::filesystem::path& proxy_toolchain,
               const std::optional<std::filesystem::path>& install_prefix, const std::string& environment = {});
}  // namespace lacuret
