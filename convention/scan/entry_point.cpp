#include "convention/scan/entry_point.hpp"

#include <algorithm>
#include <array>
#include <cstddef>
#include <string>
#include <vector>

#include "convention/scan/conditional_regions.hpp"

namespace lacuret {
namespace {
constexpr auto npos = std::string_view::npos;
// How far back the arguments of an attribute before "main" are looked for.
constexpr std::size_t MAX_ATTRIBUTE_ARGUMENTS = 256;
// Macros and attributes between the return type and "main" ("int WINAPI EXPORT main").
constexpr int MAX_QUALIFIERS = 8;

bool is_separator(char c) { return c == '\r' || c == '\n' || c == '\t' || c == ' '; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_identifier_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || is_digit(c) || c == '_';
}

bool ends_with(std::string_view text, std::string_view word) {
  return text.size() >= word.size() && text.substr(text.size() - word.size()) == word;
}

// By convention macros are upper case (CDECL, MY_CDECL, WINAPI); compilers' own keywords start with an underscore
// (__cdecl, __stdcall, __attribute__).
bool is_macro_like(std::string_view word) {
  if (word.empty() || is_digit(word.front())) return false;
  if (word.front() == '_') return true;
  for (char c : word)
    if (c >= 'a' && c <= 'z') return false;
  return true;
}

// The identifier that ends right before `end`.
std::string_view identifier_before(std::string_view text, std::size_t end) {
  std::size_t start = end;
  while (start > 0 && is_identifier_char(text[start - 1])) --start;
  return text.substr(start, end - start);
}

std::size_t skip_separators_back(std::string_view text, std::size_t end) {
  while (end > 0 && is_separator(text[end - 1])) --end;
  return end;
}

// The "(" that the ")" at `close` ends, looked for a bounded way back.
std::size_t matching_open(std::string_view text, std::size_t close) {
  int depth = 0;
  const std::size_t stop = close > MAX_ATTRIBUTE_ARGUMENTS ? close - MAX_ATTRIBUTE_ARGUMENTS : 0;
  for (std::size_t i = close + 1; i-- > stop;) {
    if (text[i] == ')') ++depth;
    if (text[i] == '(' && --depth == 0) return i;
  }
  return npos;
}

// What stands before "main" (at `name`) names a return type: auto, int or void, maybe followed by macros and
// attributes. Like the name itself, the type is only looked for at the end of a word.
bool follows_return_type(std::string_view text, std::size_t name) {
  std::size_t end = name;
  for (int qualifiers = 0; qualifiers <= MAX_QUALIFIERS; ++qualifiers) {
    end = skip_separators_back(text, end);
    if (end == 0) return false;
    if (text[end - 1] == ']') {  // [[attribute]]
      if (end < 2 || text[end - 2] != ']') return false;
      // Looked for as far back as an attribute's arguments go: an unbounded search made each "]] main" read the
      // whole text before it again.
      const std::size_t stop = end - 2 > MAX_ATTRIBUTE_ARGUMENTS ? end - 2 - MAX_ATTRIBUTE_ARGUMENTS : 0;
      const auto open = text.substr(stop, end - 2 - stop).rfind("[[");
      if (open == npos) return false;
      end = stop + open;
      continue;
    }
    if (text[end - 1] == ')') {  // __attribute__((...)), __declspec(...) or a macro with arguments
      const auto open = matching_open(text, end - 1);
      if (open == npos) return false;
      const auto word_end = skip_separators_back(text, open);
      const auto word = identifier_before(text, word_end);
      if (!is_macro_like(word)) return false;
      end = word_end - word.size();
      continue;
    }
    const auto word = identifier_before(text, end);
    if (ends_with(word, "int") || ends_with(word, "void") || ends_with(word, "auto")) return true;
    if (!is_macro_like(word)) return false;
    end -= word.size();
  }
  return false;
}

// The next "main" at or after `from` that reads as a main function: a separator before it, then the return
// type, and after it "(" with a ")" somewhere further on.
std::size_t next_main_function(std::string_view text, std::size_t from, std::size_t last_close) {
  for (auto m = text.find("main", from); m != npos && m < last_close; m = text.find("main", m + 1)) {
    if (m == 0 || !is_separator(text[m - 1])) continue;
    std::size_t open = m + 4;
    while (open < text.size() && is_separator(text[open])) ++open;
    if (open >= last_close || text[open] != '(') continue;
    if (follows_return_type(text, m)) return m;
  }
  return npos;
}

// The next "#define" of a test framework's main macro at or after `from`.
std::size_t next_test_main_define(std::string_view text, std::size_t from) {
  for (auto d = text.find("#define", from); d != npos; d = text.find("#define", d + 1)) {
    std::size_t p = d + 7;
    while (p < text.size() && text[p] == ' ') ++p;
    if (text.compare(p, 17, "CATCH_CONFIG_MAIN") == 0 || text.compare(p, 17, "BOOST_TEST_MODULE") == 0) return d;
  }
  return npos;
}

// The parts of a text that no compile of it reads: branches of conditions that do not hold when the macros the
// text itself never defines are not defined (an old driver under "#if 0", a self-test main under "#ifdef
// SOME_TEST_MAIN" that nothing sets), and the bodies of #define directives, which are code only where expanded.
class unread_parts {
 public:
  explicit unread_parts(std::string_view text) {
    const auto directives = directives_of(text);
    std::vector<std::string_view> defined;
    for (const auto& d : directives)
      if (d.name == "define") {
        defined.push_back(macro_named(d.rest));
        bodies_.emplace_back(d.start, d.end);
      }
    dead_ = never_compiled(directives, text.size(), [&](std::string_view name) {
      const bool set_here = std::find(defined.begin(), defined.end(), name) != defined.end();
      return !set_here && is_project_macro(name) ? macro_state::undefined : macro_state::unknown;
    });
  }
  bool in_dead_branch(std::size_t at) const { return in_regions(dead_, at); }
  bool in_definition(std::size_t at) const { return in_regions(bodies_, at); }

 private:
  std::vector<std::pair<std::size_t, std::size_t>> dead_;
  std::vector<std::pair<std::size_t, std::size_t>> bodies_;
};
}  // namespace

namespace {
// Whether the main function at `name` is defined there, not only declared: its parameter list is followed by a
// body.
bool has_body(std::string_view text, std::size_t name) {
  std::size_t p = text.find('(', name);
  int depth = 0;
  for (; p < text.size(); ++p) {
    if (text[p] == '(') ++depth;
    if (text[p] == ')' && --depth == 0) break;
  }
  p = p < text.size() ? p + 1 : p;
  while (p < text.size() && is_separator(text[p])) ++p;
  return p < text.size() && text[p] == '{';
}

bool holds_entry_point(std::string_view text, bool defined_only) {
  // Most sources hold no candidate at all and are never read as code.
  const auto last_close = text.rfind(')');
  auto main_at = last_close == npos ? npos : next_main_function(text, 0, last_close);
  auto define_at = next_test_main_define(text, 0);
  if (main_at == npos && define_at == npos) return false;
  code_positions code(text);
  const unread_parts unread(text);
  while (main_at != npos || define_at != npos) {
    if (main_at < define_at) {
      if (code.is_code(main_at) && !unread.in_dead_branch(main_at) && !unread.in_definition(main_at) &&
          (!defined_only || has_body(text, main_at)))
        return true;
      main_at = next_main_function(text, main_at + 4, last_close);
    } else {
      if (code.is_code(define_at) && !unread.in_dead_branch(define_at)) return true;
      define_at = next_test_main_define(text, define_at + 7);
    }
  }
  return false;
}
}  // namespace

bool has_entry_point(std::string_view text) { return holds_entry_point(text, false); }

bool defines_entry_point(std::string_view text) { return holds_entry_point(text, true); }
}  // namespace lacuret
