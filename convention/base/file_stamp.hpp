#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace lacuret {
// What tells that a file is still the one analysed before: a file rewritten, replaced or renamed over another
// changes at least one of them, even with the same size within the same second.
struct file_stamp {
  std::uint64_t size = 0;
  std::int64_t mtime_ns = 0;
  std::int64_t ctime_ns = 0;
  std::uint64_t inode = 0;
  std::uint64_t device = 0;
  bool operator==(const file_stamp&) const = default;
};

// The stamp of `name` in the open directory `dir_fd` (symbolic links followed); nothing when it cannot be had.
std::optional<file_stamp> stamp_at(int dir_fd, const char* name);
class cache_text_reader;
// A stamp in the text of the build tree's caches: its numbers, each followed by a blank.
void put_stamp(std::string& text, const file_stamp& stamp);
bool read_stamp(cache_text_reader& in, file_stamp& stamp);
// The running program, so that another build of it (another analysis, other templates) does not trust what this
// one kept.
std::string program_identity();
// The stamps of the files at these paths, in their order, taken on a few threads at once when there are many:
// on a large project that is already scanned, asking for them is most of a scan's time.
std::vector<std::optional<file_stamp>> stamps_of(const std::vector<const char*>& paths);
}  // namespace lacuret
