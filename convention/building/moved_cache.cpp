#include "convention/building/moved_cache.hpp"

#include <string>
#include <system_error>

#include "console/log.hpp"
#include "convention/base/cmake_cache.hpp"
#include "convention/base/cmake_text.hpp"
#include "qeb/file.hpp"

namespace lacuret {
namespace fs = std::filesystem;

bool set_aside_cache_made_elsewhere(const fs::path& build_dir) {
  const fs::path cache = build_dir / "CMakeCache.txt";
  std::error_condition unreadable;
  const std::string text = qeb::file::to_string(cache.string(), unreadable);
  if (unreadable) return false;  // none yet; CMake reports a cache it cannot read itself
  const std::string made_for = cmake_cache_value(text, "CMAKE_CACHEFILE_DIR:INTERNAL");
  if (made_for.empty() || same_directory(made_for, build_dir)) return false;
  const fs::path aside = build_dir / "CMakeCache.txt.moved";
  fs::rename(cache, aside);
  log::info() << "The CMake cache of " << quoted_path(build_dir.string()) << " was made for "
              << quoted_path(made_for) << ": set aside as CMakeCache.txt.moved, configuring afresh." << std::endl;
  return true;
}
}  // namespace lacuret
