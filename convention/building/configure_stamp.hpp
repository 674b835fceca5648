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

// Why the CMake cache in `build_dir` cannot serve the configure of `command` and the directory is configured from
// nothing, or nothing when it can (or there is none). CMake keeps in its cache what its first configure took
// from the environment (the compilers, the flag variables) and every variable ever set on its command line, and
// refuses another generator: a change of the first, a variable or generator given before and not now, and a cache
// that no finished configure stamped (a failed or killed one may hold what made it fail) each need a cache made
// from nothing.
std::optional<std::string> configure_afresh_reason(const std::filesystem::path& build_dir,
                                                   const std::vector<std::string>& command,
                                                   const std::string& environment);

// Removed before a configure starts, so that a failed or interrupted one is never taken for done.
void forget_configure(const std::filesystem::path& build_dir);
// Written after a configure succeeded.
void remember_configure(const std::filesystem::path& build_dir, const std::vector<std::string>& command,
                        const std::string& environment);
}  // namespace lacuret
