#pragma once
#include <filesystem>
#include <string>

// Apart from the rest of the node's side, which lives in the online module: Boost.Regex's static library hides its
// symbols, so only the program itself can match the pattern.
namespace lacuret {
// "/" or a lower-case drive ("c:"); raises "Path '<path>' did not have a proper absolute path root" otherwise.
std::string get_absolute_path_root(const std::filesystem::path& path);
bool is_windows_path_root(std::string text);
}  // namespace lacuret
