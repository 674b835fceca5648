#pragma once
#include <filesystem>
#include <optional>
#include <string>

namespace lacuret {
// The lines an IDE generator's recipe gets at its end: one target per platform that rebuilds the project in
// `dir` remotely.
std::string remote_targets_block(const std::filesystem::path& dir);

// The recipe text without the remote-target lines at its end, when it has them.
std::string without_remote_targets(const std::string& recipe);

// Gives the generated recipe file the remote-target lines of `dir`, or takes them away when `dir` is unset,
// writing only when the bytes change: an untouched recipe keeps CMake from configuring again.
void set_remote_targets(const std::filesystem::path& cmakelists, const std::optional<std::filesystem::path>& dir);
}  // namespace lacuret
