#pragma once
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>

#include "convention/kuzoignore.hpp"
#include "convention/scan_cache.hpp"
#include "convention/scan_types.hpp"
#include "deps/repo_deps.hpp"

namespace lacuret {
// A file the scan kept, with its stamp and what the scan cache held for it.
struct stamped_file {
  enum class in_cache { no, as_now, other_stamp };
  std::string relative;
  file_stamp stamp;
  in_cache cached;
  // What the cache held of the file, when it held it: the stamp kept (none for a file changed just before that
  // scan) and the digest of the content that scan read.
  file_stamp stamp_was = {};
  std::optional<std::uint64_t> content_was = std::nullopt;
  // The cache was read whole and holds nothing of this path: a file new since the last scan, or moved there.
  bool new_file = false;
};

// What the scan of one project found.
struct project_layout_t {
  std::string org;   // organisation name for generated CMake names
  std::string name;  // project name
  // Source directories, project-relative as written, extended with the include roots when defaulted.
  std::set<std::filesystem::path> sources;
  bool sources_defaulted = false;
  scan_map_t files;
  programs_by_dir_t programs;
  path_set library_sources;                         // absolute
  path_set outside_sources;                         // absolute; compiled nowhere
  std::set<std::filesystem::path> marker_dirs;      // project-relative directories built with their own CMake
  std::size_t files_read = 0;                       // files read and analysed, the others coming from the cache
  // The facts of this scan's files once the scan cache keeps every one of them; nothing without a cache or when
  // it leaves some out.
  std::optional<scan_facts> facts;
  // The scan found the files its cache holds, and no other, each saying what the cache holds (those whose stamp
  // moved were read again), and the caller knew what follows from them: only the files were listed, nothing was
  // inferred from them.
  bool unchanged = false;
  // Every file kept with its stamp, when the scan took stamps (with a cache file), also when the memo was used:
  // what changed since an earlier build can be told from them.
  std::vector<stamped_file> stamped;
};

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

// The scan cache of a project's target, beside its recipe.
std::filesystem::path scan_cache_file(const std::filesystem::path& project, const std::string& target, bool remote);
// The ignore engine's answers kept for the next scan of a project's target, beside its scan cache.
std::filesystem::path ignore_answers_file(const std::filesystem::path& project, const std::string& target,
                                          bool remote);

void print_convention_summary(const project_layout_t& layout, const std::filesystem::path& canonical_project,
                              const kuzoignore_t& ignore);
// One information line naming the sources that no program and no library compiles, when there are any.
void print_sources_compiled_nowhere(const project_layout_t& layout, const std::filesystem::path& canonical_project);

// The use-cmake marker file that dir itself holds, if any: such a directory is built with its own CMake files.
std::optional<std::string> use_cmake_marker(const std::filesystem::path& dir);

// Scans the project, prints the convention summary and generates its CMake recipe. When the files, the
// dependencies and everything else the recipe is made from are as they were for the recipe in place, that recipe
// is left as it is and what was printed when it was made is printed again. `scanned` is shown the scan's findings
// before anything is generated.
void infer_project_layout(const std::filesystem::path& project, std::set<std::filesystem::path> sources,
                          const std::string& target, bool remote, std::optional<std::string> org,
                          std::optional<std::string> name, repo_deps deps, kuzoignore_t& ignore,
                          const std::function<void(const project_layout_t&)>& scanned = nullptr);

bool is_name_duplicated(const std::string& name, const std::filesystem::path& relative_path,
                        const programs_by_dir_t& programs);
// test/foo.cpp -> test-foo, a/b/foo.cpp -> a-b-foo, foo.cpp -> foo.
std::string transform_to_dir_relative_executable_name(const executable_t& program);

template <typename Map>
std::set<typename Map::key_type> key_set(const Map& map) {
  std::set<typename Map::key_type> keys;
  for (const auto& entry : map) keys.insert(entry.first);
  return keys;
}
}  // namespace lacuret
