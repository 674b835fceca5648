/*
 * Compares the directory recorded inside a build directory's CMakeCache.txt with the one the file
 * now lies in, and renames the cache out of CMake's way when they differ, as after a project is
 * moved or copied.
 */
#include "convention/moved_cache.hpp"

#include <string>
#include <string_view>
#include <system_error>

#include "console/log.hpp"
#include "convention/cmake_text.hpp"
#include "qeb/file.hpp"

namespace lacuret {
namespace fs = std::filesystem;

namespace {
// The directory CMake wrote the cache for, from its line "CMAKE_CACHEFILE_DIR:INTERNAL=<dir>"; empty when absent.
std::string cache_directory(const std::string& cache) {
  constexpr std::string_view key = "CMAKE_CACHEFILE_DIR:INTERNAL=";
  for (std::size_t start = 0; start < cache.size();) {
    std::size_t end = cache.find('\n', start);
    if (end == std::string::npos) end = cache.size();
    const std::string_view line(cache.data() + start, end - start);
    // substr clamps to the line's length, so a line shorter than the key compares unequal instead
    // of throwing.
    if (line.substr(0, key.size()) == key) {
      std::string_view value = line.substr(key.size());
      if (!value.empty() && value.back() == '\r') value.remove_suffix(1);
      return std::string(value);
    }
    start = end + 1;
  }
  return {};
}

bool same_directory(const fs::path& a, const fs::path& b) {
  std::error_code ec;
  if (fs::equivalent(a, b, ec)) return true;
  // When the recorded directory is gone, equivalent yields false; the paths are then compared as
  // text, with symlinks resolved in the parts that exist.
  return fs::weakly_canonical(a, ec).lexically_normal() == fs::weakly_canonical(b, ec).lexically_normal();
}
}  // namespace

bool set_aside_cache_made_elsewhere(const fs::path& build_dir) {
  const fs::path cache = build_dir / "CMakeCache.txt";
  std::error_condition unreadable;
  const std::string text = qeb::file::to_string(cache.string(), unreadable);
  if (unreadable) return false;  // none yet; CMake reports a cache it cannot read itself
  const std::string made_for = cache_directory(text);
  if (made_for.empty() || same_directory(made_for, build_dir)) return false;
  const fs::path aside = build_dir / "CMakeCache.txt.moved";
  // Replaces a copy set aside earlier; a failed rename throws, so true always means the old cache
  // is out of the way.
  fs::rename(cache, aside);
  log::info() << "The CMake cache of " << quoted_path(build_dir.string()) << " was made for "
              << quoted_path(made_for) << ": set aside as CMakeCache.txt.moved, configuring afresh." << std::endl;
  return true;
}
}  // namespace lacuret
