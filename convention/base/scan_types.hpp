#pragma once
#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace lacuret {
enum class kuzo_scan_file_type { implementation = 1, header = 2 };

// Compared exactly (case matters) with a file's extension; ".html" pages count as implementation too.
extern const std::vector<std::string> header_extensions;
extern const std::vector<std::string> impl_extensions;
// The kind of a file by its extension; nothing for files the scan leaves out.
std::optional<kuzo_scan_file_type> scan_file_kind(const std::filesystem::path& file);
// The same from a file name, without building a path: the walk asks it of every entry.
std::optional<kuzo_scan_file_type> scan_file_kind_of_name(std::string_view name);
// A directory of programs whose project-relative path starts with one of these holds tests.
extern const std::vector<std::string> tests_dir;

// A set kept in one vector: values are appended, then put in order with duplicates dropped when first read. A
// scan inserts tens of thousands of small values; a node allocation for each costs more than the scan's own work.
template <typename T>
class flat_set {
 public:
  using value_type = T;
  using const_iterator = typename std::vector<T>::const_iterator;
  using iterator = const_iterator;

  void insert(T value) {
    if (!items_.empty() && !std::less<T>()(items_.back(), value)) {
      if (items_.back() == value) return;
      sorted_ = false;
    }
    items_.push_back(std::move(value));
  }
  const_iterator begin() const { return settled().begin(); }
  const_iterator end() const { return settled().end(); }
  std::size_t size() const { return settled().size(); }
  bool empty() const { return items_.empty(); }
  bool contains(const T& value) const {
    const auto& items = settled();
    return std::binary_search(items.begin(), items.end(), value, std::less<T>());
  }

 private:
  const std::vector<T>& settled() const {
    if (!sorted_) {
      std::sort(items_.begin(), items_.end(), std::less<T>());
      items_.erase(std::unique(items_.begin(), items_.end()), items_.end());
      sorted_ = true;
    }
    return items_;
  }
  mutable std::vector<T> items_;
  mutable bool sorted_ = true;
};

// Orders paths written with single '/' separators as std::filesystem::path orders them, without building one:
// relative ones before absolute ones, then element by element, where a separator sorts before any character.
struct path_order {
  using is_transparent = void;
  bool operator()(std::string_view a, std::string_view b) const {
    const bool a_absolute = a.starts_with('/');
    if (a_absolute != b.starts_with('/')) return !a_absolute;
    const std::size_t common = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < common; ++i) {
      if (a[i] == b[i]) continue;
      if (a[i] == '/') return true;
      if (b[i] == '/') return false;
      return static_cast<unsigned char>(a[i]) < static_cast<unsigned char>(b[i]);
    }
    return a.size() < b.size();
  }
};
// Paths of source files: hundreds per project, each a plain string rather than a path object split into elements.
using path_set = std::set<std::string, path_order>;

struct kuzo_scan_file_info;

struct include_directive {
  std::string include;  // the text between the delimiters
  char lead;            // '<' or '"'
  bool operator==(const include_directive&) const = default;
};

// What the text of one file says, whatever the other files of the project: kept between scans.
struct file_analysis {
  std::vector<include_directive> includes;  // in text order
  bool has_main = false;
  // A digest of the text analysed: what tells a file whose status alone moved from one changed. No part of what a
  // recipe takes from the file.
  std::uint64_t content = 0;
  bool operator==(const file_analysis& other) const {
    return includes == other.includes && has_main == other.has_main;
  }
};
// Keyed by relative_path; the first file added under a key stays. Searched with views of walked paths.
using scan_map_t = std::map<std::string, kuzo_scan_file_info, std::less<>>;
// Scan-map entries by the file name of their path, each list in key order. An include can only name a file
// of its own file name, so resolving it looks at that list instead of the whole map.
// The names are views into the entries' paths: the index lives no longer than the map, unchanged.
using file_name_index_t = std::unordered_map<std::string_view, std::vector<scan_map_t::value_type*>>;

// Hashes text of any kind alike, so that maps keyed by strings are searched with views.
struct text_hash {
  using is_transparent = void;
  std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>()(text); }
};
// The last element of a path written with '/', as std::filesystem::path::filename gives it, without building a
// path: empty after a trailing separator.
std::string_view file_name_of(std::string_view path);
// The part before the last element of such a path, as std::filesystem::path::parent_path gives it for a path
// without repeated or trailing separators: empty for a single element.
std::string_view parent_of(std::string_view path);
file_name_index_t index_by_file_name(scan_map_t& map);

// One scanned source, header or page. The pointer sets point into the scan map that owns the record.
struct kuzo_scan_file_info {
  kuzo_scan_file_type kind = kuzo_scan_file_type::implementation;
  std::string path;           // absolute, as met in the walk
  std::string relative_path;  // relative to the canonical project directory, elements separated by '/'
  flat_set<std::string> includes;
  flat_set<kuzo_scan_file_info*> links;
  flat_set<kuzo_scan_file_info*> included_by;
  flat_set<std::string> included_as;
  flat_set<std::string> include_roots;  // project-relative, "." for the project itself
  bool has_main = false;                 // an entry point; in a header, a main defined there
  // The path with every link resolved, made on first need: once per scan, however many includes name the file.
  mutable std::optional<std::filesystem::path> canonical_path;

  // Adds a header, source or page under its relative path (the first one stays); false for other files.
  static bool add_to_bag_if_source_file(scan_map_t& map, std::filesystem::path file,
                                        std::filesystem::path relative);
  // The same, giving the entry under that relative path (added now or before); nothing for other files.
  static scan_map_t::value_type* add_source_file(scan_map_t& map, std::string_view file, std::string_view relative);
  // Reads the file once: records its includes and whether it holds an entry point; with `link` also resolves
  // each include to the nearest project file and records the include root that file needs.
  void analyze_and_link(scan_map_t& map, bool link);
  // The same with the map's index (`index_by_file_name`), built once when every file of a scan is analysed.
  void analyze_and_link(const file_name_index_t& by_file_name, bool link);
  // The same with the file's text coming from `read_text`, called once where the file would be read.
  void analyze_and_link(const file_name_index_t& by_file_name, bool link,
                        const std::function<std::string()>& read_text);
  // Records an analysis of this file's text, fresh or kept from an earlier scan, as `analyze_and_link` does
  // (`announce`: with its first debug line, which `analyze_and_link` writes before reading).
  void apply_analysis(const file_analysis& analysis, const file_name_index_t& by_file_name, bool link,
                      bool announce = true);
};

// One program found by the scanner.
struct executable_t {
  std::filesystem::path main_file;         // absolute path of the file holding the entry point
  std::set<std::filesystem::path> sources;  // absolute paths of further sources linked in
  std::string name;                        // target name
  std::string relative_path;               // project-relative path of main_file, e.g. test/foo.cpp
};

// Absolute directory of each main file -> its programs, in scan order.
using programs_by_dir_t = std::map<std::filesystem::path, std::vector<executable_t>>;
}  // namespace lacuret
