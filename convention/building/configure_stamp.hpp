#pragma once
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace lacuret {
// A CMake configure is skipped when nothing it reads from kuzo changed: the build directory keeps the command of
// its last successful configure in a stamp file. Every other CMake input (toolchain and option files, the
// recipe's own includes) is watched by `cmake --build`, which configures again by itself.
extern const char* const CONFIGURE_STAMP;  // file name in the CMake build directory

// Why a configure has to run in `build_dir`, or nothing when the last one still holds. `command` is the
// program and its arguments, `environment` what CMake reads from the environment at a first configure
// (`configure_environment`); `generated_files_changed` tells whether this run rewrote a recipe or proxy file.
std::optional<std::string> configure_reason(const std::filesystem::path& build_dir, const std::string& generator,
                                            const std::vector<std::string>& command, const std::string& environment,
                                            bool generated_files_changed);

// CMake takes the compilers and the flag variables from the environment only when it configures a build directory
// for the first time, and keeps them in its cache after. Which of them changed since the last configure in
// `build_dir`, when one did: that directory is then configured from nothing. Nothing when they are the same, or
// when the last configure did not record them.
std::optional<std::string> environment_change(const std::filesystem::path& build_dir, const std::string& environment);

// Removed before a configure starts, so that a failed or interrupted one is never taken for done.
void forget_configure(const std::filesystem::path& build_dir);
// Written after a configure succeeded.
void remember_configure(const std::filesystem::path& build_dir, const std::vector<std::string>& command,
                        const std::string& environment);
}  // namespace lacuret
