/*
 * Reads again the files whose stamps no longer match their cache entries, to tell whether the
 * facts taken from them still hold. The analyses are gathered in the order of the files met, and
 * renewing the cache later walks that same order. Both steps pair the lists by position, so an
 * index must mean the same file in each.
 */
#include "convention/scan/moved_files.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <string>
#include <system_error>

#include "convention/scan/include_analysis.hpp"
#include "qeb/file.hpp"
#include "qeb/read_ahead.hpp"

namespace lacuret {
namespace {
bool is_symlink(const char* path) {
  struct stat st {};
  return ::fstatat(AT_FDCWD, path, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode);
}

bool is_page(std::string_view path) { return path.ends_with(".html"); }
}  // namespace

const file_analysis* reread_files::analysis_of(std::size_t index) const {
  // The search needs ascending indexes, which the reading loop gives by appending as it counts up.
  // With 2 and 5 held, asking for 3 lands on 5, and the equality test turns that into nothing.
  const auto found = std::lower_bound(files.begin(), files.end(), index,
                                      [](const reread_file& file, std::size_t i) { return file.index < i; });
  return found != files.end() && found->index == index ? &found->analysis : nullptr;
}

reread_files read_moved_files(const std::vector<const char*>& paths,
                              const std::vector<const scan_cache::loaded_entry*>& loaded,
                              const std::vector<std::optional<file_stamp>>& stamps) {
  reread_files reread;
  for (std::size_t i = 0; i < paths.size(); ++i) {
    if (!stamps[i]) {
      // The loop goes on after a mismatch, so that a full scan can reuse the other analyses.
      reread.facts_as_cached = false;
      continue;
    }
    if (scan_cache::find(loaded[i], *stamps[i]) != nullptr) continue;
    // Not thrown here: the scan that follows reads it again where its error belongs.
    std::error_condition unreadable;
    const std::string text = qeb::file::source_text(paths[i], unreadable);
    if (unreadable) {
      reread.facts_as_cached = false;
      continue;
    }
    const std::string_view path(paths[i]);
    const auto kind = scan_file_kind_of_name(file_name_of(path));
    auto analysis = analyze_text(kind.value_or(kuzo_scan_file_type::implementation), path, text);
    // Needs a non-null entry for every file that gets this far.
    if (analysis != loaded[i]->second.analysis || is_symlink(paths[i]) || (is_page(path) && analysis.has_main))
      reread.facts_as_cached = false;
    reread.files.push_back({i, std::move(analysis)});
  }
  return reread;
}

void keep_files_as_met(scan_cache& cache, const std::vector<const scan_cache::loaded_entry*>& loaded,
                       const std::vector<std::optional<file_stamp>>& stamps, const reread_files& reread) {
  auto next = reread.files.begin();
  for (std::size_t i = 0; i < loaded.size(); ++i) {
    // One forward pass suffices, as both sequences ascend by index.
    const bool was_reread = next != reread.files.end() && next->index == i;
    cache.keep(loaded[i], loaded[i]->first, *stamps[i], was_reread ? next->analysis : loaded[i]->second.analysis);
    if (was_reread) ++next;
  }
}
}  // namespace lacuret
