#pragma once
#include <filesystem>
#include <string>

namespace lacuret {
// The marker of target: inside it when it is a directory, else beside it (target + name).
std::filesystem::path done_marker_path(const std::filesystem::path& target, const std::filesystem::path& marker);
// Whether the marker of target is a regular file (never a link followed) holding exactly version.
bool is_already_done(const std::filesystem::path& target, const std::string& version,
                     const std::filesystem::path& marker);
// Makes the marker of target hold version (written whole through a temporary file), replacing whatever is there.
void write_already_done(const std::filesystem::path& target, const std::string& version,
                        const std::filesystem::path& marker);
}  // namespace lacuret
