#pragma once
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>
#include <map>
#include <memory>
#include <unordered_map>

#include "convention/base/file_stamp.hpp"
#include "convention/base/scan_types.hpp"

namespace lacuret {
// What the files of a scan say, in one number: every file's path, kind and analysis, without its stamp, and the
// settings they were scanned under. A file edited inside a function body leaves it as it was; an include, an entry
// point, a file added, removed or renamed, or other settings change it.
using scan_facts = std::uint64_t;

// The analyses of one project's files from its last scan, kept in a file of the build tree, so that a file whose
// stamp did not change is not read again. The file is only trusted whole: when it is missing, unreadable, cut
// short, of another format, written by another build of the program or for other scan settings (ignore rules, the
// ignore matcher's own settings, source directories), the scan starts from nothing.
class scan_cache {
  struct entry {
    file_stamp stamp;
    file_analysis analysis;
  };
  // Keyed by views of the paths, kept one after another in a few large blocks: a string for each file would cost
  // a large project's no-op more than the rest of reading the cache.
  using entries_t = std::unordered_map<std::string_view, entry, text_hash, std::equal_to<>>;
  class path_blocks {
   public:
    std::string_view add(std::string_view path);

   private:
    std::vector<std::unique_ptr<char[]>> blocks_;
    char* next_ = nullptr;  // where the last block has room
    std::size_t left_ = 0;  // how much
  };

 public:
  // What the cache holds for one file, found once and handed back for each question about that file.
  using loaded_entry = entries_t::value_type;

  // `settings` is everything besides the files that the scan depends on.
  scan_cache(std::filesystem::path file, const std::string& settings);

  // The file's entry when it was scanned under these same settings (it was not ignored then, so it is not
  // ignored now); nothing otherwise.
  const loaded_entry* entry_of(std::string_view relative) const {
    const auto found = loaded_entries_.find(relative);
    return found == loaded_entries_.end() ? nullptr : &*found;
  }
  // Whether the file was read whole for these settings: a file it holds no entry of is new since the last scan.
  bool trusted() const { return trusted_; }
  // How many files the cache remembers.
  std::size_t size() const { return loaded_entries_.size(); }
  // The analysis remembered for a file (its `entry_of`), when its stamp still matches.
  static const file_analysis* find(const loaded_entry* loaded, const file_stamp& stamp);
  // Keeps a file's analysis for the next scan, `loaded` being its `entry_of`. A file changed shortly before the
  // scan started may change again within the resolution of file times without its stamp showing it: it is kept
  // under a stamp no file has, so that it is read again next time, its analysis still known to compare with.
  void keep(const loaded_entry* loaded, std::string_view relative, const file_stamp& stamp,
            const file_analysis& analysis);
  // Writes the file through a temporary file and a rename, only when its content changes. Files not kept since
  // the load (removed, renamed, ignored now) are left out. A failure only costs the next scan its reuse.
  void save();
  // Whether the file was read whole for these settings and holds that many entries: when every file the scan met
  // has its entry (`entry_of`), it holds exactly those files.
  bool holds_exactly(std::size_t files_met) const { return trusted_ && files_met == loaded_entries_.size(); }
  // The facts of the files the cache holds as it was read (`scan_facts`); nothing when it was not read whole.
  const std::optional<scan_facts>& loaded_facts() const { return loaded_facts_; }
  // After `save`, the facts of the files kept.
  const std::optional<scan_facts>& saved_facts() const { return saved_facts_; }

 private:
  // The text of the file, and the facts of what it holds.
  std::string text(scan_facts& facts);

  std::filesystem::path file_;
  std::string header_;
  std::size_t loaded_size_ = 0;  // of the file as it was read
  std::int64_t fresh_after_ns_;
  path_blocks loaded_paths_;  // what the keys of the entries show
  entries_t loaded_entries_;
  bool trusted_ = false;  // the file was read whole, for these settings
  std::optional<scan_facts> loaded_facts_;
  std::optional<scan_facts> saved_facts_;
  // Whether something was kept that the file does not hold as it is: otherwise keeping every loaded entry
  // again would write the same entries.
  bool changed_ = false;
  // Loaded entries kept as they are, pointed at rather than copied: a no-op scan keeps every one of them.
  using kept_entry = entries_t::value_type;
  std::vector<const kept_entry*> kept_loaded_;
  std::map<std::string, entry, std::less<>> kept_;  // the others, sorted
};
}  // namespace lacuret
