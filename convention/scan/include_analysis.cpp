#include "convention/scan/include_analysis.hpp"

#include <algorithm>
#include <cstddef>
#include <limits>
#include <optional>

#include "console/log.hpp"
#include "console/symbols.hpp"
#include "convention/base/cache_text.hpp"
#include "convention/base/char_set.hpp"
#include "convention/base/cmake_text.hpp"
#include "convention/scan/entry_point.hpp"
#include "convention/scan/html_pages.hpp"
#include "qeb/file.hpp"
#include "qeb/read_ahead.hpp"

namespace lacuret {
namespace {
constexpr auto npos = std::string_view::npos;

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }
bool is_blank(char c) { return c != '\n' && is_space(c); }
bool is_word(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}
bool is_include_char(char c) { return is_word(c) || c == '.' || c == '-' || c == '/' || is_space(c); }

// The end of the run of characters of one class starting at a position. Every position inside a run has the
// same end, so remembering the last run keeps repeated queries from rescanning it.
template <bool (*in_class)(char)>
class run_finder {
 public:
  explicit run_finder(std::string_view text) : text_(text) {}
  std::size_t end_of_run(std::size_t from) {
    if (from >= from_ && from <= end_) return end_;
    from_ = from;
    end_ = from;
    while (end_ < text_.size() && in_class(text_[end_])) ++end_;
    return end_;
  }

 private:
  std::string_view text_;
  std::size_t from_ = npos;
  std::size_t end_ = 0;
};

class include_scanner {
 public:
  explicit include_scanner(std::string_view text) : text_(text), spaces_(text), include_chars_(text) {}

  std::vector<include_directive> scan() {
    std::vector<include_directive> found;
    std::size_t line = 0;
    for (;;) {
      std::size_t end = 0;
      if (auto directive = match_at_line_start(line, end)) {
        found.push_back(std::move(*directive));
        line = end;  // matches do not overlap
      }
      line = next_line_start(line);
      if (line == npos) break;
    }
    return found;
  }

 private:
  std::optional<include_directive> match_at_line_start(std::size_t line, std::size_t& end) {
    std::size_t p = line;
    while (p < text_.size() && is_blank(text_[p])) ++p;
    if (text_.compare(p, 2, "/*") != 0) return directive_at(p, end);
    const auto close = first_comment_end(p + 2);
    // An unterminated comment leaves only the blanks form, which cannot match at a '/'.
    if (close == npos) return std::nullopt;
    return directive_at(spaces_.end_of_run(close + 2), end);
  }

  // Lines end at \n, \r or \f; a \r\n pair ends one line.
  std::size_t next_line_start(std::size_t from) const {
    static constexpr char_set line_ends("\n\r\f");
    for (auto i = line_ends.find_in(text_, from); i != npos; i = line_ends.find_in(text_, i + 1))
      if (!(text_[i] == '\r' && i + 1 < text_.size() && text_[i + 1] == '\n')) return i + 1;
    return npos;
  }

  // The first "*/" at or after `from`; the last answer holds for every position up to it.
  std::size_t first_comment_end(std::size_t from) {
    if (close_from_ != npos && from >= close_from_ && (close_ == npos || from <= close_)) return close_;
    close_from_ = from;
    close_ = text_.find("*/", from);
    return close_;
  }

  std::optional<include_directive> directive_at(std::size_t p, std::size_t& end) {
    if (text_.compare(p, 1, "#") == 0)
      p += 1;
    else if (text_.compare(p, 2, "%:") == 0)
      p += 2;
    else
      return std::nullopt;
    while (p < text_.size() && is_space(text_[p])) ++p;
    if (text_.compare(p, 7, "include") != 0) return std::nullopt;
    p += 7;
    while (p < text_.size() && is_space(text_[p])) ++p;
    if (p >= text_.size() || (text_[p] != '<' && text_[p] != '"')) return std::nullopt;
    const char lead = text_[p++];
    const auto run_end = include_chars_.end_of_run(p);
    if (run_end == p || run_end >= text_.size() || (text_[run_end] != '>' && text_[run_end] != '"'))
      return std::nullopt;
    end = run_end + 1;
    return include_directive{std::string(text_.substr(p, run_end - p)), lead};
  }

  std::string_view text_;
  run_finder<is_space> spaces_;
  run_finder<is_include_char> include_chars_;
  std::size_t close_from_ = npos;
  std::size_t close_ = npos;
};

// Whether a file name has the extension ".html", as std::filesystem::path::extension gives it: a name that only
// starts with the dot has none.
bool is_page_name(std::string_view name) {
  const auto dot = name.rfind('.');
  return dot != npos && dot != 0 && name.substr(dot) == ".html";
}

std::size_t element_count(const std::filesystem::path& p) {
  return static_cast<std::size_t>(std::distance(p.begin(), p.end()));
}

std::string include_root(const kuzo_scan_file_info& file, const kuzo_scan_file_info& selected,
                         const std::string& include) {
  std::string root;
  if (!include.empty() && include.front() == '.') {
    std::string_view x = file.relative_path;
    if (include.compare(0, 2, "./") == 0) {
      x = parent_of(x);
    } else {
      for (auto up = include.find(".."); up != std::string::npos; up = include.find("..", up + 2)) x = parent_of(x);
    }
    root = x;
  } else {
    root = selected.relative_path;
    root.erase(root.size() - std::min(root.size(), include.size()));
  }
  return root.empty() ? "." : root;
}
}  // namespace

std::vector<include_directive> find_include_directives(std::string_view text) { return include_scanner(text).scan(); }

bool is_include_candidate(const scan_map_t::value_type& entry, const std::string& include,
                          const kuzo_scan_file_info& file) {
  const auto& [key, info] = entry;
  const bool named = (key.size() >= include.size() && key.compare(key.size() - include.size(), npos, include) == 0) ||
                     (!include.empty() && include.front() == '.');
  return named && file_name_of(info.path) == file_name_of(include) &&
         info.relative_path != file.relative_path;
}

void kuzo_scan_file_info::analyze_and_link(scan_map_t& map, bool link) {
  analyze_and_link(link ? index_by_file_name(map) : file_name_index_t(), link);
}

void kuzo_scan_file_info::analyze_and_link(const file_name_index_t& by_file_name, bool link) {
  analyze_and_link(by_file_name, link, [this] { return qeb::file::source_text(path); });
}

file_analysis analyze_text(kuzo_scan_file_type kind, const std::filesystem::path& path, std::string_view text) {
  return analyze_text(kind, path.native(), text);
}

file_analysis analyze_text(kuzo_scan_file_type kind, const std::string& path, std::string_view text) {
  file_analysis analysis;
  text_digest content;
  content.add(text);
  analysis.content = content.value();
  analysis.includes = find_include_directives(text);
  // A header's too: a source that includes a header defining main is a program.
  if (kind == kuzo_scan_file_type::header)
    analysis.has_main = defines_entry_point(text);
  else
    analysis.has_main =
        is_page_name(file_name_of(path)) ? htmlpp::is_html_with_cpp_embedded(std::string(text)) : has_entry_point(text);
  return analysis;
}

void kuzo_scan_file_info::analyze_and_link(const file_name_index_t& by_file_name, bool link,
                                           const std::function<std::string()>& read_text) {
  const bool debug = log::verbosity >= 2;
  // Said before reading, so that a file that cannot be read is the last one named.
  if (debug)
    log::debug() << console_symbols::gear() << " Analyzing file: " << quoted_path(relative_path) << std::endl;
  apply_analysis(analyze_text(kind, path, read_text()), by_file_name, link, false);
}

namespace {
const std::filesystem::path& canonical_of(const kuzo_scan_file_info& file) {
  if (!file.canonical_path) file.canonical_path = std::filesystem::canonical(file.path);
  return *file.canonical_path;
}

// The project-relative path an include names, joined to the folder of the file that holds it as the compiler joins
// it; nothing when it climbs above the project.
std::optional<std::string> joined_to_folder(std::string_view relative_file, std::string_view include) {
  std::string joined(parent_of(relative_file));
  std::size_t start = 0;
  while (start <= include.size()) {
    const auto end = std::min(include.find('/', start), include.size());
    const auto element = include.substr(start, end - start);
    if (element == "..") {
      if (joined.empty()) return std::nullopt;
      const auto slash = joined.rfind('/');
      joined.erase(slash == std::string::npos ? 0 : slash);
    } else if (!element.empty() && element != ".") {
      if (!joined.empty()) joined += '/';
      joined += element;
    }
    start = end + 1;
  }
  return joined;
}
}  // namespace

kuzo_scan_file_info* resolve_include(const file_name_index_t& by_file_name, const std::string& include,
                                     const kuzo_scan_file_info& file, bool debug) {
  namespace symbols = console_symbols;
  std::vector<scan_map_t::value_type*> candidates;
  const auto same_name = by_file_name.find(file_name_of(include));
  // The file the include names from the including file's folder, looked up by its key in the list of its name,
  // which is in key order. Beside the including file, it is the nearest of all.
  const auto beside = [&]() -> kuzo_scan_file_info* {
    const auto joined = joined_to_folder(file.relative_path, include);
    if (!joined || same_name == by_file_name.end()) return nullptr;
    const auto& named = same_name->second;
    const auto found = std::lower_bound(named.begin(), named.end(), *joined,
                                        [](const auto* entry, const std::string& key) { return entry->first < key; });
    if (found == named.end() || (*found)->first != *joined || !is_include_candidate(**found, include, file))
      return nullptr;
    return &(*found)->second;
  };
  if (include.starts_with("./") || include.starts_with("../")) {
    // Only that one can be meant.
    auto* joined = beside();
    if (joined == nullptr && debug)
      log::debug() << "    " << symbols::cross_mark() << " no in-project match found" << std::endl;
    return joined;
  }
  if (auto* joined = beside()) return joined;
  if (same_name != by_file_name.end())
    for (auto* entry : same_name->second)
      if (is_include_candidate(*entry, include, file)) candidates.push_back(entry);
  if (candidates.empty()) {
    if (debug) log::debug() << "    " << symbols::cross_mark() << " no in-project match found" << std::endl;
    return nullptr;
  }
  kuzo_scan_file_info* selected = &candidates.front()->second;
  if (candidates.size() == 1) return selected;
  if (debug) log::debug() << "    " << symbols::cross_mark() << " found multiple candidates:" << std::endl;
  const auto& self = canonical_of(file);
  std::size_t nearest = std::numeric_limits<std::size_t>::max();
  for (auto* candidate : candidates) {
    // Measured from the file itself, not its directory: a neighbour is "../name".
    const auto orthogonal = canonical_of(candidate->second).lexically_relative(self);
    const auto distance = element_count(orthogonal);
    if (debug)
      log::debug() << "      - File: " << candidate->first << ":" << std::endl
                   << "      - Orthogonal path: " << orthogonal.string() << ":" << std::endl
                   << "      - Orthogonal distance: " << distance << ":" << std::endl;
    if (distance < nearest) {
      nearest = distance;
      selected = &candidate->second;
    }
  }
  return selected;
}

void kuzo_scan_file_info::apply_analysis(const file_analysis& analysis, const file_name_index_t& by_file_name,
                                         bool link, bool announce) {
  namespace symbols = console_symbols;
  // Debug lines are only put together when they are shown: a scan meets tens of thousands of includes.
  const bool debug = log::verbosity >= 2;
  if (debug && announce)
    log::debug() << symbols::gear() << " Analyzing file: " << quoted_path(relative_path) << std::endl;
  for (const auto& directive : analysis.includes) {
    const std::string& include = directive.include;
    includes.insert(include);
    if (debug) log::debug() << "  " << symbols::dot() << " includes: " << include << std::endl;
    if (!link) continue;

    kuzo_scan_file_info* selected = resolve_include(by_file_name, include, *this, debug);
    if (selected == nullptr) continue;
    if (debug)
      log::debug() << "    " << symbols::check_mark() << " selected: " << quoted_path(selected->relative_path)
                   << std::endl;
    links.insert(selected);
    selected->included_by.insert(this);
    selected->included_as.insert(include);

    if (selected->kind != kuzo_scan_file_type::header) continue;
    if (parent_of(selected->relative_path) == parent_of(relative_path) && directive.lead == '"') {
      if (debug) log::debug() << "    " << symbols::play() << " [reside in same folder]" << std::endl;
      continue;
    }
    const auto root = include_root(*this, *selected, include);
    if (debug) log::debug() << "    " << symbols::play() << " Resulting root search path: " << root << std::endl;
    selected->include_roots.insert(root);
  }

  has_main = analysis.has_main;
  if (has_main && debug) log::debug() << "  " << symbols::dot() << " Found application entry point" << std::endl;
}
}  // namespace lacuret
