/*
 * Finds which source tree a CMake build directory was configured for, by looking up one entry in
 * the text of its cache, and tells whether two paths name one directory.
 */
#include "convention/base/cmake_cache.hpp"

#include <system_error>

#include "qeb/file.hpp"

namespace lacuret {
namespace fs = std::filesystem;

std::string cmake_cache_value(const std::string& cache, std::string_view key) {
  for (std::size_t start = 0; start < cache.size();) {
    std::size_t end = cache.find('\n', start);
    if (end == std::string::npos) end = cache.size();
    const std::string_view line(cache.data() + start, end - start);
    // The '=' must follow the key at once, so that "A:B" does not match the line "A:BC=1".
    if (line.size() > key.size() && line.substr(0, key.size()) == key && line[key.size()] == '=') {
      std::string_view value = line.substr(key.size() + 1);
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
  // Reached also when equivalent fails, as it does for a missing directory: weakly_canonical
  // resolves the part that exists and keeps the rest.
  return fs::weakly_canonical(a, ec).lexically_normal() == fs::weakly_canonical(b, ec).lexically_normal();
}

std::optional<fs::path> configured_source_dir(const fs::path& build_dir) {
  std::error_condition unreadable;
  const std::string cache = qeb::file::to_string((build_dir / "CMakeCache.txt").string(), unreadable);
  if (unreadable) return std::nullopt;
  const std::string source = cmake_cache_value(cache, "CMAKE_HOME_DIRECTORY:INTERNAL");
  // An entry with an empty value ends here too, just like an absent one.
  if (source.empty()) return std::nullopt;
  return fs::path(source);
}
}  // namespace lacuret
