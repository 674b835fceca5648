/*
 * Moves a build folder's CMakeCache.txt out of the way when its contents don't fit the coming
 * configure. One check compares the directory the cache records for itself with the folder it lies
 * in; the other parses the cache text for build program entries and compares them with the program
 * expected. Both treat an unreadable cache as nothing to do, and both rename to the same
 * CMakeCache.txt.moved, so a later rename replaces an earlier one on POSIX.
 */
#include "convention/building/moved_cache.hpp"

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>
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
  // A cache without the entry gives no evidence of a move, so it stays.
  if (made_for.empty() || same_directory(made_for, build_dir)) return false;
  const fs::path aside = build_dir / "CMakeCache.txt.moved";
  // This overload throws when the rename fails, so the line below is logged only after the cache
  // is really gone.
  fs::rename(cache, aside);
  log::info() << "The CMake cache of " << quoted_path(build_dir.string()) << " was made for "
              << quoted_path(made_for) << ": set aside as CMakeCache.txt.moved, configuring afresh." << std::endl;
  return true;
}

namespace {
std::string_view unquoted(std::string_view text) {
  // The size test keeps a lone quote from counting as both the opening and the closing one.
  if (text.size() >= 2 && text.front() == '"' && text.back() == '"') return text.substr(1, text.size() - 2);
  return text;
}

// Every value the cache gives the build program, whatever type or quotes its line has.
std::vector<std::string> build_programs_named(std::string_view cache) {
  std::vector<std::string> named;
  for (std::size_t start = 0; start < cache.size();) {
    auto end = cache.find('\n', start);
    // A last line without a newline still counts; start then passes the end and the loop stops.
    if (end == std::string_view::npos) end = cache.size();
    auto line = cache.substr(start, end - start);
    start = end + 1;
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t')) line.remove_suffix(1);
    const auto equals = line.find('=');
    if (equals == std::string_view::npos) continue;
    // A quoted name may hold ':'; a plain one ends there or at '='.
    auto key = line.substr(0, equals);
    // For "CMAKE_MAKE_PROGRAM":FILEPATH=/usr/bin/ninja the key is cut at the second quote,
    // dropping the type.
    if (!key.empty() && key.front() == '"') {
      const auto close = key.find('"', 1);
      key = close == std::string_view::npos ? key : key.substr(1, close - 1);
    } else {
      key = key.substr(0, key.find(':'));
    }
    if (key == "CMAKE_MAKE_PROGRAM") named.emplace_back(unquoted(line.substr(equals + 1)));
  }
  return named;
}

bool same_program(const fs::path& a, const fs::path& b) {
  std::error_code ec;
  // Different spellings or links to one file match. On an error equivalent gives false, so a
  // program that doesn't exist matches only by an identical path.
  return a == b || fs::equivalent(a, b, ec);
}
}  // namespace

bool set_aside_cache_of_another_build_program(const fs::path& build_dir, const std::string& build_program) {
  const fs::path cache = build_dir / "CMakeCache.txt";
  std::error_condition unreadable;
  const std::string text = qeb::file::to_string(cache.string(), unreadable);
  if (unreadable) return false;
  const auto named = build_programs_named(text);
  // One differing entry is enough, even beside a matching one; with no expected program, any entry
  // counts.
  const auto other = std::find_if(named.begin(), named.end(), [&](const std::string& program) {
    return build_program.empty() || !same_program(program, build_program);
  });
  if (other == named.end()) return false;
  fs::rename(cache, build_dir / "CMakeCache.txt.moved");
  log::info() << "The CMake cache of " << quoted_path(build_dir.string()) << " names " << quoted_path(*other)
              << " as its build program: set aside as CMakeCache.txt.moved, configuring afresh." << std::endl;
  return true;
}
}  // namespace lacuret
