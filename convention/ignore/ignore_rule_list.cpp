#include "convention/ignore/ignore_rule_list.hpp"

#include <algorithm>
#include <cctype>
#include <optional>

namespace lacuret {
namespace {
bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == '\v'; }

// Past the end of the line at `at` and the line ends and carriage returns that follow.
std::size_t next_line(std::string_view text, std::size_t at) {
  while (at < text.size() && text[at] != '\n') ++at;
  while (at < text.size() && (text[at] == '\n' || text[at] == '\r')) ++at;
  return at;
}

// How many blanks and tabs end the text unescaped: a blank after an odd number of backslashes is escaped.
std::size_t trailing_blanks(std::string_view text) {
  std::size_t n = text.size();
  for (; n > 0; --n) {
    if (text[n - 1] != ' ' && text[n - 1] != '\t') break;
    std::size_t backslashes = 0;
    while (backslashes + 1 < n && text[n - 2 - backslashes] == '\\') ++backslashes;
    if (backslashes % 2 == 1) break;
  }
  return text.size() - n;
}

// The backslashes before white space go, those before anything else stay for the wildcard matcher; one that
// ends the text goes too.
std::string without_blank_escapes(std::string_view text) {
  std::string kept;
  bool escaped = false;
  for (const char c : text) {
    if (!escaped && c == '\\') {
      escaped = true;
      continue;
    }
    if (escaped && !is_space(c)) kept += '\\';
    kept += c;
    escaped = false;
  }
  return kept;
}

struct parsed {
  std::string pattern;
  bool negative = false;
  bool directory = false;
  bool full_path = false;
  bool has_wildcard = false;
};

// The rule that starts at `scan`, if the text there is one, and where the next starts.
std::optional<parsed> parse_rule(std::string_view text, std::size_t& scan) {
  // A lone "*" or "." closing the text is taken as it is, with no mark at all: not even as a wildcard.
  if (text.size() - scan == 1 && (text[scan] == '*' || text[scan] == '.')) {
    parsed lone;
    lone.pattern = std::string(1, text[scan]);
    scan = next_line(text, scan);
    return lone;
  }
  const auto at = [&text](std::size_t i) { return i < text.size() ? text[i] : '\0'; };
  std::size_t pattern = scan;
  if (at(pattern) == '\0' || at(pattern) == '#' || at(pattern) == '\n' ||
      (at(pattern) == '\r' && at(pattern + 1) == '\n')) {
    scan = next_line(text, pattern);
    return std::nullopt;
  }
  parsed rule;
  if (at(pattern) == '!') {
    rule.negative = true;
    ++pattern;
  }
  int slashes = 0;
  bool escaped = false;
  std::size_t end = pattern;
  for (; end < text.size(); ++end) {
    const char c = text[end];
    if (c == '\\' && !escaped) {
      escaped = true;
      continue;
    }
    if (is_space(c) && !escaped) {
      if (c != ' ' && c != '\t' && c != '\r') break;
    } else if (c == '/') {
      rule.full_path = true;
      ++slashes;
      if (slashes == 1 && pattern == end) ++pattern;  // a leading "/" only anchors the rule
    } else if ((c == '*' || c == '?' || c == '[') && !escaped) {
      rule.has_wildcard = true;
    }
    escaped = false;
  }
  // A rule that turns out empty leaves the scan where it stopped: a line end there is passed over next time.
  scan = end;
  std::size_t length = end - pattern;
  if (length == 0) return std::nullopt;
  if (text[pattern + length - 1] == '\r' && --length == 0) return std::nullopt;
  length -= trailing_blanks(text.substr(pattern, length));
  if (length == 0) return std::nullopt;
  if (text[pattern + length - 1] == '/') {
    --length;
    rule.directory = true;
    if (--slashes <= 0) rule.full_path = false;
  }
  rule.pattern = without_blank_escapes(text.substr(pattern, length));
  scan = next_line(text, scan);
  return rule;
}
}  // namespace

ignore_rule_list::ignore_rule_list(bool ignore_case) : ignore_case_(ignore_case) {
  for (const char* own : {".", "..", ".git"}) add(std::string(own) + "\n");
}

void ignore_rule_list::add(std::string_view text, bool from_exclude_file) {
  auto& list = from_exclude_file ? excluded_ : rules_;
  text = text.substr(0, text.find('\0'));
  std::size_t scan = 0;
  while (scan < text.size()) {
    const std::size_t before = scan;
    auto found = parse_rule(text, scan);
    // A vertical tab or a form feed where a pattern should start ends the rule, and nothing after it on that
    // line is one.
    if (scan == before) {
      scan = next_line(text, scan);
      beyond_libgit2_ = true;
    }
    if (!found) continue;
    const std::size_t runs = star_runs(found->pattern);
    if (runs >= 3 || (found->negative && found->pattern.empty())) beyond_libgit2_ = true;
    rule r{wildcard_pattern(std::move(found->pattern)), found->negative, found->directory, found->full_path,
           found->has_wildcard, runs, false, std::nullopt};
    r.crossing = r.full_path && !r.pattern.slashes_matched();
    if (r.negative && !r.has_wildcard && !takes_back_a_rule(r, list)) continue;
    list.push_back(std::move(r));
  }
}

// A negation without wildcards is kept only when it can take back an earlier rule: one without wildcards naming
// the same thing, or the same last element, or one with wildcards that matches its text.
bool ignore_rule_list::takes_back_a_rule(const rule& negation, const std::vector<rule>& list) const {
  const std::string& text = negation.pattern.text();
  for (const auto& earlier : list) {
    const std::string& other = earlier.pattern.text();
    if (earlier.has_wildcard) {
      if (earlier.pattern.matches(text, earlier.full_path, ignore_case_)) return true;
      continue;
    }
    if (earlier.negative) continue;
    if (other.size() == text.size()) {
      if (same_text(other, text)) return true;
      continue;
    }
    const std::string& longer = other.size() > text.size() ? other : text;
    const std::string& shorter = other.size() > text.size() ? text : other;
    const std::size_t tail = longer.size() - shorter.size();
    if (longer[tail - 1] == '/' && shorter.find('/') == std::string::npos &&
        same_text(std::string_view(longer).substr(tail), shorter))
      return true;
  }
  return false;
}

bool ignore_rule_list::same_text(std::string_view a, std::string_view b) const {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (a[i] != b[i] && !(ignore_case_ && std::tolower(static_cast<unsigned char>(a[i])) ==
                                              std::tolower(static_cast<unsigned char>(b[i]))))
      return false;
  return true;
}

bool ignore_rule_list::matches(const rule& r, std::string_view path, std::string_view name) const {
  return r.full_path ? r.pattern.matches(path, true, ignore_case_) : r.pattern.matches(name, false, ignore_case_);
}

// Whether a rule of the costly kind (a "**" that may stand for directories, or two runs of "*" or more) may match
// the path's first `end` characters, or for a rule of names, the name. The automaton of a rule of paths reads the
// path once, on the first question, and tells for every directory above it. A name holds no "/", where alone the
// automaton, which reads as paths are matched, could differ from names matched.
bool ignore_rule_list::may_match(const rule& r, std::size_t index, std::string_view path, std::size_t end,
                                 std::string_view name, std::vector<std::vector<std::uint8_t>>& accepted) const {
  if (!r.prefixes) r.prefixes.emplace(r.pattern.text(), ignore_case_);
  if (!r.full_path) return r.prefixes->accepts(name);
  if (accepted.empty()) accepted.resize(rules_.size() + excluded_.size());
  if (accepted[index].empty()) r.prefixes->accepted_prefixes(path, accepted[index]);
  return accepted[index][end] != 0;
}

bool ignore_rule_list::is_ignored(std::string_view asked) const {
  asked = asked.substr(0, asked.find('\0'));
  bool is_directory = asked.ends_with('/');
  std::string path(asked);
  while (!path.empty() && path.back() == '/') path.pop_back();
  std::size_t first = 0;
  while (first < path.size() && path[first] == '/') ++first;
  path.erase(0, first);
  // The last element; for a path cut at a "/" doubled, an empty one.
  std::size_t name = path.rfind('/');
  name = name == std::string::npos || name + 1 == path.size() ? 0 : name + 1;
  std::size_t end = path.size();
  // A rule holding "/" is matched against each directory above the path too: one whose "/" are all literal can
  // only match the one with as many.
  std::size_t slashes = static_cast<std::size_t>(std::count(path.begin(), path.end(), '/'));
  std::vector<std::vector<std::uint8_t>> accepted;  // by rule, once its automaton has read the path
  for (;;) {
    const std::string_view whole = std::string_view(path).substr(0, end);
    const std::string_view last = name <= end ? whole.substr(name) : std::string_view();
    // The rules given decide first; the exclude file's only where none of them matches.
    for (const auto* list : {&rules_, &excluded_})
      for (auto it = list->rbegin(); it != list->rend(); ++it) {
        if (it->directory && !is_directory) continue;
        if (it->full_path && it->pattern.slashes_matched() && *it->pattern.slashes_matched() != slashes) continue;
        // The last element first, which most paths fail and which is told cheaply; not with three runs of "*"
        // or more, where telling it may cost the name's length times the rule's and the automaton below costs less.
        if (it->full_path && it->star_runs <= 2 && !it->pattern.may_match_ending_in(last, ignore_case_)) continue;
        if (it->crossing || it->star_runs >= 2) {
          const auto index = (list == &rules_ ? 0 : rules_.size()) + static_cast<std::size_t>(list->rend() - it) - 1;
          if (!may_match(*it, index, path, end, last, accepted)) continue;
        }
        if (matches(*it, whole, last)) return !it->negative;
      }
    if (name == 0) return false;
    --slashes;
    // Up one directory: the path ends before the "/" that preceded the last element.
    end = name - 1;
    std::size_t up = end;
    while (up > 0 && path[up - 1] != '/') --up;
    name = up;
    is_directory = true;
  }
}
}  // namespace lacuret
