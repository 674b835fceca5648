#pragma once
#include <filesystem>
#include <string>

#include "deps/repo_deps.hpp"

namespace lacuret {
// D/.kuzo/deps when that path exists (whatever it is), else D/.qvvk/deps.
std::filesystem::path dependency_file_of(const std::filesystem::path& dir);

// Reads a dependency file for one target; a missing file gives an empty set. A non-empty owner directory
// marks the dependencies transitive and anchors their local paths in it.
repo_deps read_repo_deps(const std::filesystem::path& file, const std::string& target,
                         const std::filesystem::path& owner_dir);
}  // namespace lacuret
