#pragma once
#include <filesystem>
#include <string>

// The root of a client's path, for the build node's side in the online module (online/node_execution.cpp). Kept
// in the program because it matches with Boost.Regex, which kuzo links statically with its symbols hidden: the
// module cannot bind to the program's copy of it, and it calls this instead.
namespace lacuret {
// "/" or a lower-case drive ("c:"); raises "Path '<path>' did not have a proper absolute path root" otherwise.
std::string get_absolute_path_root(const std::filesystem::path& path);
bool is_windows_path_root(std::string text);
}  // namespace lacuret
