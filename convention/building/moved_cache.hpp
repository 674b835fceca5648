#pragma once
#include <filesystem>
#include <string>

namespace lacuret {
// A project copied or moved with its build folder brings CMake caches made for the old place, which CMake
// refuses to use. Such a CMakeCache.txt in `build_dir` is renamed to CMakeCache.txt.moved (with an info line), so
// the configure starts afresh; returns whether it was. A cache of this very directory stays.
bool set_aside_cache_made_elsewhere(const std::filesystem::path& build_dir);

// CMake runs the build program its cache names, and a cache may come with a cloned repository: one naming any
// other than `build_program` (the one kuzo found for the generator; empty when it knows none) is set aside the same
// way; returns whether it was.
bool set_aside_cache_of_another_build_program(const std::filesystem::path& build_dir, const std::string& build_program);
}  // namespace lacuret
