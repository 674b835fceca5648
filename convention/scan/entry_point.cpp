#include "convention/scan/entry_point.hpp"

#include <array>
#include <cstddef>
#include <string>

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

// Tells, for positions asked in increasing order, whether each is code or lies in a comment or a string or
// character literal. It reads the text once, forward, and only as far as it is asked.
class code_positions {
 public:
  explicit code_positions(std::string_view text) : text_(text) {}

  bool is_code(std::size_t at) {
    // Past the last region's end only; a position before it was inside that region.
    if (at < from_) return false;
    for (;;) {
      if (!start_known_) {
        start_ = next_region_start(from_);
        start_known_ = true;
      }
      if (start_ == npos || start_ > at) return true;
      from_ = region_end(start_);
      start_known_ = false;
      if (from_ > at) return false;
    }
  }

 private:
  std::size_t next_region_start(std::size_t from) const {
    for (std::size_t i = from; i < text_.size(); ++i) {
      const char c = text_[i];
      if (c == '"') return i;
      if (c == '\'' && !is_digit_separator(i)) return i;
      if (c == '/' && i + 1 < text_.size() && (text_[i + 1] == '/' || text_[i + 1] == '*')) return i;
    }
    return npos;
  }

  // The position right after the comment or literal that starts at `start`.
  std::size_t region_end(std::size_t start) const {
    const char c = text_[start];
    if (c == '/' && text_[start + 1] == '/') return line_comment_end(start + 2);
    if (c == '/') {
      const auto close = text_.find("*/", start + 2);
      return close == npos ? text_.size() : close + 2;
    }
    if (c == '"') {
      const auto raw = raw_string_end(start);
      return raw != npos ? raw : literal_end(start + 1, '"');
    }
    return literal_end(start + 1, '\'');
  }

  // A backslash at the end of a line carries the comment on to the next one.
  std::size_t line_comment_end(std::size_t from) const {
    for (;;) {
      const auto line_end = text_.find('\n', from);
      if (line_end == npos) return text_.size();
      std::size_t last = line_end;
      if (last > 0 && text_[last - 1] == '\r') --last;
      if (last == 0 || text_[last - 1] != '\\') return line_end + 1;
      from = line_end + 1;
    }
  }

  // An unterminated literal ends with its line, as compilers read it.
  std::size_t literal_end(std::size_t from, char quote) const {
    std::size_t p = from;
    while (p < text_.size()) {
      const char c = text_[p];
      if (c == '\\') {
        // An escaped line end, "\r\n" included, goes on to the next line.
        p += p + 2 < text_.size() && text_[p + 1] == '\r' && text_[p + 2] == '\n' ? 3 : 2;
        continue;
      }
      ++p;
      if (c == quote || c == '\n') return p;
    }
    return text_.size();
  }

  // The end of a raw string whose quote is at `quote` (R"delimiter( ... )delimiter"), or npos when the quote
  // opens no raw string.
  std::size_t raw_string_end(std::size_t quote) const {
    const auto prefix = identifier_before(text_, quote);
    if (prefix != "R" && prefix != "LR" && prefix != "uR" && prefix != "UR" && prefix != "u8R") return npos;
    constexpr std::size_t MAX_DELIMITER = 16;
    std::size_t open = quote + 1;
    while (open < text_.size() && open - quote - 1 <= MAX_DELIMITER && text_[open] != '(') {
      const char c = text_[open];
      if (is_separator(c) || c == ')' || c == '\\' || c == '"') return npos;
      ++open;
    }
    if (open >= text_.size() || text_[open] != '(') return npos;
    std::string close = ")";
    close.append(text_.substr(quote + 1, open - quote - 1));
    close += '"';
    const auto end = text_.find(close, open + 1);
    return end == npos ? text_.size() : end + close.size();
  }

  // 1'000'000 and 0xFF'FF: a quote inside a number separates digits.
  bool is_digit_separator(std::size_t quote) const {
    std::size_t start = quote;
    while (start > 0 && (is_identifier_char(text_[start - 1]) || text_[start - 1] == '.')) --start;
    if (start == quote) return false;
    return is_digit(text_[start]) || (text_[start] == '.' && start + 1 < quote && is_digit(text_[start + 1]));
  }

  std::string_view text_;
  std::size_t from_ = 0;  // in code, and nothing from here on read yet
  std::size_t start_ = npos;
  bool start_known_ = false;
};

std::size_t skip_blanks(std::string_view text, std::size_t p) {
  while (p < text.size() && (text[p] == ' ' || text[p] == '\t')) ++p;
  return p;
}

// The rest of the line holds nothing but blanks or a comment.
bool only_comment_follows(std::string_view text, std::size_t p) {
  p = skip_blanks(text, p);
  return p >= text.size() || text[p] == '\n' || text[p] == '\r' || text.compare(p, 2, "//") == 0 ||
         text.compare(p, 2, "/*") == 0;
}

// The parts of a text between a literal "#if 0" and its own #else, #elif or #endif: old drivers are kept there.
// Conditionals nested inside are counted; no other condition is evaluated.
class disabled_blocks {
 public:
  explicit disabled_blocks(std::string_view text) : text_(text) {}

  // Positions are asked in increasing order.
  bool contain(std::size_t at) {
    for (;;) {
      if (start_ > at) return false;
      if (at < end_) return true;
      if (!find_next()) return false;
    }
  }

 private:
  // The directive name of the line starting at `line` when that line is a directive in code: "#", blanks, name.
  std::string_view directive_at(std::size_t line, std::size_t& after) {
    const auto hash = skip_blanks(text_, line);
    if (hash >= text_.size() || text_[hash] != '#' || !code_.is_code(hash)) return {};
    const auto name = skip_blanks(text_, hash + 1);
    after = name;
    while (after < text_.size() && is_identifier_char(text_[after])) ++after;
    return text_.substr(name, after - name);
  }

  // The start of the line after the one `from` is on.
  std::size_t next_line(std::size_t from) const {
    const auto line_end = text_.find('\n', from);
    return line_end == npos ? npos : line_end + 1;
  }

  // Finds the next block after the current one; false when there is none.
  bool find_next() {
    start_ = end_ = npos;
    for (std::size_t line = line_; line != npos && line < text_.size(); line = next_line(line)) {
      std::size_t after = 0;
      if (directive_at(line, after) != "if") continue;
      const auto zero = skip_blanks(text_, after);
      if (zero == after || text_.compare(zero, 1, "0") != 0 || !only_comment_follows(text_, zero + 1)) continue;
      start_ = line;
      int depth = 1;
      for (line = next_line(line); line != npos && line < text_.size(); line = next_line(line)) {
        const auto name = directive_at(line, after);
        if (name == "if" || name == "ifdef" || name == "ifndef") ++depth;
        const bool closes = name == "endif" && --depth == 0;
        const bool branches = depth == 1 && (name == "else" || name.starts_with("elif"));
        if (closes || branches) break;
      }
      end_ = line == npos ? text_.size() : line;
      line_ = end_;
      return true;
    }
    line_ = npos;
    return false;
  }

  std::string_view text_;
  code_positions code_{text_};
  std::size_t line_ = 0;  // where the search for the next block goes on
  std::size_t start_ = 0;
  std::size_t end_ = 0;
};
}  // namespace

bool has_entry_point(std::string_view text) {
  // Most sources hold no candidate at all and are never read as code.
  const auto last_close = text.rfind(')');
  auto main_at = last_close == npos ? npos : next_main_function(text, 0, last_close);
  auto define_at = next_test_main_define(text, 0);
  code_positions code(text);
  disabled_blocks disabled(text);
  while (main_at != npos || define_at != npos) {
    if (main_at < define_at) {
      if (code.is_code(main_at) && !disabled.contain(main_at)) return true;
      main_at = next_main_function(text, main_at + 4, last_close);
    } else {
      if (code.is_code(define_at) && !disabled.contain(define_at)) return true;
      define_at = next_test_main_define(text, define_at + 7);
    }
  }
  return false;
}
}  // namespace lacuret
