#pragma once
#include <cstddef>
#include <optional>
#include <vector>

#include "convention/scan/scan_cache.hpp"
#include "convention/base/scan_types.hpp"

namespace lacuret {
// A file met by a scan whose stamp moved since its cache entry was kept, read and analysed again.
struct reread_file {
  std::size_t index;  // among the files met
  file_analysis analysis;
};

struct reread_files {
  std::vector<reread_file> files;  // in the order met; a file that could not be read is left out
  // Every file read again says what its cache entry holds, and nothing else a recipe takes from it moved.
  bool facts_as_cached = true;

  // The analysis made again of the file met at `index`; nothing when it was not read again.
  const file_analysis* analysis_of(std::size_t index) const;
};

// Reads again every file whose stamp differs from the one its cache entry holds. `paths`, `loaded` and `stamps`
// are the files met, in one order, each with its cache entry and its stamp now. A file without a stamp now, one
// that cannot be read, a symbolic link (the recipe names the file it leads to) and a page holding a program (the
// recipe holds what the page's scripts are made into) are never as cached.
reread_files read_moved_files(const std::vector<const char*>& paths,
                              const std::vector<const scan_cache::loaded_entry*>& loaded,
                              const std::vector<std::optional<file_stamp>>& stamps);

// Keeps every file met in the cache under its stamp now, each as its entry holds it or as it was read again.
// Every file met must have its entry and its stamp.
void keep_files_as_met(scan_cache& cache, const std::vector<const scan_cache::loaded_entry*>& loaded,
                       const std::vector<std::optional<file_stamp>>& stamps, const reread_files& reread);
}  // namespace lacuret
