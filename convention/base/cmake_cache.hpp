#pragma once
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace lacuret {
// The value of the entry `key` (name and type, as "CMAKE_HOME_DIRECTORY:INTERNAL") in the text of a
// CMakeCache.txt; empty when the entry is absent.
std::string cmake_cache_value(const std::string& cache, std::string_view key);

// The same directory, also when one of them is spelled through a link or does not exist any more.
bool same_directory(const std::filesystem::path& a, const std::filesystem::path& b);

// The source directory that the CMake build directory `build_dir` was configured for; nothing when its cache
// cannot be read or does not say.
std::optional<std::filesystem::path> configured_source_dir(const std::filesystem::path& build_dir);
}  // namespace lacuret
