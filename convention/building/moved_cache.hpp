#pragma once
#include <filesystem>

namespace lacuret {
// A project copied or moved with its build folder brings CMake caches made for the old place, which CMake
// refuses to use. Such a CMakeCache.txt in `build_dir` is renamed to CMakeCache.txt.moved (with an info line), so
// the configure starts afresh; returns whether it was. A cache of this very directory stays.
bool set_aside_cache_made_elsewhere(const std::filesystem::path& build_dir);
}  // namespace lacuret
