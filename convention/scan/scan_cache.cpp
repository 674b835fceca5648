#include "convention/scan/scan_cache.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <ctime>
#include <string_view>
#include <system_error>
#include <thread>

#include "console/log.hpp"
#include "convention/base/cache_text.hpp"
#include "qeb/file.hpp"

namespace lacuret {
namespace fs = std::filesystem;

namespace {
// Bump when the analysis or this file's layout changes.
const std::string FORMAT = "kuzo scan cache 6\n";
const std::string END = "end ";
// The last line: sixteen hexadecimal digits of the digest of all before it, so that a file cut short or changed
// anywhere is not used, whatever it still reads as.
constexpr std::size_t CHECK_LINE = 17;

std::uint64_t digest_of(std::string_view text) {
  text_digest digest;
  digest.add(text);
  return digest.value();
}

void put_check_line(std::string& text) {
  const std::uint64_t check = digest_of(text);
  char digits[CHECK_LINE];
  for (std::size_t i = 0; i < 16; ++i) digits[i] = "0123456789abcdef"[(check >> (60 - 4 * i)) & 0xf];
  digits[16] = '\n';
  text.append(digits, CHECK_LINE);
}

// The text before the check line when the line checks it; nothing otherwise.
std::optional<std::string_view> checked_text(std::string_view text) {
  if (text.size() < CHECK_LINE || text.back() != '\n') return std::nullopt;
  const std::string_view body = text.substr(0, text.size() - CHECK_LINE);
  std::uint64_t check = 0;
  const char* const digits = text.data() + body.size();
  const auto [end, ec] = std::from_chars(digits, digits + 16, check, 16);
  if (ec != std::errc() || end != digits + 16 || check != digest_of(body)) return std::nullopt;
  return body;
}
// More than the resolution of file times on every common file system.
constexpr std::int64_t FRESH_NS = 2'000'000'000;

std::int64_t nanoseconds(const timespec& t) { return std::int64_t(t.tv_sec) * 1'000'000'000 + t.tv_nsec; }
}  // namespace

scan_cache::scan_cache(fs::path file, const std::string& settings) : file_(std::move(file)) {
  header_ = FORMAT + program_identity();
  put_word(header_, settings);
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  fresh_after_ns_ = nanoseconds(now) - FRESH_NS;

  std::error_condition unreadable;
  // Not kept once read: the entries are copied out of it, and on a large project it is as large as they are.
  const auto loaded = qeb::file::to_bytes(file_.string(), unreadable, qeb::file::links::refused);
  if (unreadable) return;
  loaded_size_ = loaded.size;
  // The facts are kept in the file: its check line stands for them.
  const std::string_view text = checked_text(loaded.view()).value_or(std::string_view());
  cache_text_reader in(text);
  bool whole = in.literal(header_);
  entries_t entries;
  path_blocks paths;
  // An entry takes a few dozen bytes at least: enough room that the table seldom grows while it is read.
  entries.reserve(text.size() / 48);
  while (whole && !in.literal(END)) {
    std::string_view relative;
    entry e;
    int has_main = 0;
    std::size_t count = 0;
    // The content's digest goes with the stamp: neither is a fact of the file a recipe takes.
    whole = in.word(relative) && read_stamp(in, e.stamp) && in.number(e.analysis.content, ' ');
    whole = whole && in.number(has_main, ' ') && in.number(count, '\n') && (has_main == 0 || has_main == 1);
    e.analysis.has_main = has_main == 1;
    for (std::size_t i = 0; whole && i < count; ++i) {
      include_directive directive{};
      std::string_view include;
      whole = in.character(directive.lead) && (directive.lead == '<' || directive.lead == '"') && in.word(include);
      directive.include = include;
      e.analysis.includes.push_back(std::move(directive));
    }
    if (!whole) break;
    entries.emplace(paths.add(relative), std::move(e));
  }
  scan_facts facts = 0;
  if (whole && in.number(facts, '\n') && in.at_end()) {
    loaded_entries_ = std::move(entries);
    loaded_paths_ = std::move(paths);
    trusted_ = true;
    loaded_facts_ = facts;
  } else if (log::verbosity >= 2) {
    log::debug() << "scan cache " << file_.string() << " not used: written for other settings or damaged"
                 << std::endl;
  }
}

std::string_view scan_cache::path_blocks::add(std::string_view path) {
  if (path.size() > left_) {
    left_ = std::max<std::size_t>(path.size(), 64 * 1024);
    blocks_.emplace_back(new char[left_]);
    next_ = blocks_.back().get();
  }
  std::copy(path.begin(), path.end(), next_);
  const std::string_view kept(next_, path.size());
  next_ += path.size();
  left_ -= path.size();
  return kept;
}

const file_analysis* scan_cache::find(const loaded_entry* loaded, const file_stamp& stamp) {
  if (loaded == nullptr || !(loaded->second.stamp == stamp)) return nullptr;
  return &loaded->second.analysis;
}

void scan_cache::keep(const loaded_entry* loaded, std::string_view relative, const file_stamp& stamp,
                      const file_analysis& analysis) {
  // Only the modification time: contents change with it, and a change time moved by chmod or rename is harmless.
  // No file has a change time of 0 and an inode of 0: a stamp that never matches.
  const file_stamp kept_stamp = stamp.mtime_ns >= fresh_after_ns_ ? file_stamp{} : stamp;
  const bool as_loaded = loaded != nullptr && loaded->second.stamp == kept_stamp &&
                         (&loaded->second.analysis == &analysis ||
                          (loaded->second.analysis == analysis && loaded->second.analysis.content == analysis.content));
  if (as_loaded) {
    if (kept_loaded_.empty()) kept_loaded_.reserve(loaded_entries_.size());
    kept_loaded_.push_back(loaded);
    return;
  }
  // A scan keeps its files in path order: most go at the end.
  std::string key(relative);
  const auto at = kept_.empty() || kept_.rbegin()->first < key ? kept_.end() : kept_.lower_bound(key);
  kept_.insert_or_assign(at, std::move(key), entry{kept_stamp, analysis});
  changed_ = true;
}

std::string scan_cache::text(scan_facts& facts) {
  // Both lists in path order, merged, so that the same scan writes the same text; a path kept twice is written
  // once, as kept anew rather than as loaded (two loaded ones of a path are one entry). Sorted where they are: a
  // large project keeps a hundred thousand entries.
  std::sort(kept_loaded_.begin(), kept_loaded_.end(), [](const kept_entry* a, const kept_entry* b) {
    return a->first < b->first;
  });
  std::string text;
  // Mostly the entries read, a few restamped: room for them once, rather than growing the text step by step.
  text.reserve(loaded_size_ + loaded_size_ / 16 + header_.size() + END.size() + 24 + CHECK_LINE);
  text += header_;
  text_digest digest;
  digest.add(header_);
  auto loaded = kept_loaded_.begin();
  auto other = kept_.begin();
  while (loaded != kept_loaded_.end() || other != kept_.end()) {
    std::string_view relative;
    const entry* kept = nullptr;
    if (other == kept_.end() || (loaded != kept_loaded_.end() && (*loaded)->first < other->first)) {
      relative = (*loaded)->first;
      kept = &(*loaded++)->second;
      if (loaded != kept_loaded_.end() && (*loaded)->first == relative) continue;
    } else {
      while (loaded != kept_loaded_.end() && (*loaded)->first == other->first) ++loaded;
      relative = other->first;
      kept = &other++->second;
    }
    const entry& e = *kept;
    // The facts are the entry's text without its stamp, as the reader takes them.
    const std::size_t start = text.size();
    put_word(text, relative);
    digest.add(std::string_view(text).substr(start));
    put_stamp(text, e.stamp);
    put_number(text, e.analysis.content);
    text += ' ';
    const std::size_t stamp_end = text.size();
    text += e.analysis.has_main ? "1 " : "0 ";
    put_number(text, e.analysis.includes.size());
    text += '\n';
    for (const auto& directive : e.analysis.includes) {
      text += directive.lead;
      put_word(text, directive.include);
    }
    digest.add(std::string_view(text).substr(stamp_end));
  }
  facts = digest.value();
  text += END;
  put_number(text, facts);
  text += '\n';
  put_check_line(text);
  return text;
}

void scan_cache::save() {
  // Every entry of the file kept as it was, and nothing else: the file would be read back the same.
  if (trusted_ && !changed_ && kept_loaded_.size() == loaded_entries_.size()) {
    saved_facts_ = loaded_facts_;
    return;
  }
  // Anything else writes another text: an entry kept with another stamp or analysis, or fewer entries.
  scan_facts facts = 0;
  const std::string content = text(facts);
  saved_facts_ = facts;
  // Not through write_if_changed: the cache is no input of CMake's, and its changes must not make CMake configure.
  // Not waiting for the disk: a cache a crash cuts short or empties reads as damaged, and the next scan reads
  // every file again. On a first build the wait cost as much as a tenth of the scan.
  write_cache_file(file_, content, "scan cache", false);
}
}  // namespace lacuret
