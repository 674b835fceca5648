#pragma once
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace lacuret {
// Configures and builds one project or dependency with CMake through the proxy toolchain. `generated_since` is
// the reading of qeb::file::changed_writes_on_this_thread() taken before this build wrote its recipe and proxy
// files: the configure is skipped when none of them changed and the last configure still holds. Unset, CMake
// always configures. `jobs` is the count the user asked for: it limits the build under every generator; unset,
// Makefiles and Visual Studio build with the count that fits the machine and other generators with their own.
// `environment` is what CMake reads from the environment at a first configure (`configure_environment`): when
// it changed since the last configure, the build directory is configured from nothing. `install_every_file`
// has the install copy every file, also those whose time matches their source's.
void run_cmake(const std::filesystem::path& project_dir, const std::string& target,
               const std::filesystem::path& proxy_toolchain, const std::filesystem::path& build_dir,
               std::string build_type, bool generate, std::string generator, std::vector<std::string> cmake_args,
               bool remote_build, std::optional<std::string> only, std::optional<std::filesystem::path> install_prefix,
               bool install, bool is_dependency, std::optional<unsigned long> jobs,
               std::optional<unsigned long> generated_since = std::nullopt, const std::string& environment = {},
               bool install_every_file = false);
}  // namespace lacuret
