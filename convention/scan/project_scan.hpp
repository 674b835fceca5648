#pragma once
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>

#include "convention/ignore/kuzoignore.hpp"
#include "convention/scan/scan_findings.hpp"

namespace lacuret {
// Asked with the facts of the files the scan cache holds when the scan meets exactly those files: true when the
// caller knows the recipe the scan's inferences would make from them, so that they are not inferred again when
// every file still says what the cache holds.
using recipe_known_check = std::function<bool(scan_facts facts)>;

// Walks the project under the ignore rules, analyses every source and infers source directories, programs and
// library sources. The engine keeps the marker-directory rules it gets here, and its answers are saved. With a cache
// file, files unchanged since the scan that wrote it are not read again, and the file is brought up to date.
project_layout_t scan_project_layout(const std::filesystem::path& project, std::set<std::filesystem::path> sources,
                                     const std::optional<std::string>& org, const std::optional<std::string>& name,
                                     kuzoignore_t& ignore,
                                     const std::optional<std::filesystem::path>& cache_file = std::nullopt,
                                     const recipe_known_check& recipe_known = nullptr);

// The source directories when none are named: those of them that exist, else the project itself.
extern const std::vector<std::string> default_source_dirs;

// The use-cmake marker file that dir itself holds, if any: such a directory is built with its own CMake files.
std::optional<std::string> use_cmake_marker(const std::filesystem::path& dir);

template <typename Map>
std::set<typename Map::key_type> key_set(const Map& map) {
  std::set<typename Map::key_type> keys;
  for (const auto& entry : map) keys.insert(entry.first);
  return keys;
}
}  // namespace lacuret
