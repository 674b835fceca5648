#pragma once
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "convention/base/scan_types.hpp"
#include "convention/scan/scan_cache.hpp"

namespace lacuret {
// A file the scan kept, with its stamp and what the scan cache held for it.
struct stamped_file {
  enum class in_cache { no, as_now, other_stamp };
  std::string_view relative;  // shown by the layout's `stamped_names`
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
  // The paths of those files in their order, each followed by a zero byte: a large project's no-op keeps tens of
  // thousands, each its own string would cost more than the rest of what it knows of them.
  std::shared_ptr<const std::string> stamped_names;
};
}  // namespace lacuret
