#pragma once
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace lacuret {
// Configures and builds one project or dependency with CMake through the proxy toolchain.
void run_cmake(const std::filesystem::path& project_dir, const std::string& target,
               const std::filesystem::path& proxy_toolchain, const std::filesystem::path& build_dir,
               std::string build_type, bool generate, std::string generator, std::vector<std::string> cmake_args,
               bool remote_build, std::optional<std::string> only, std::optional<std::filesystem::path> install_prefix,
               bool install, bool is_dependency, std::optional<unsigned long> jobs);
}  // namespace lacuret
