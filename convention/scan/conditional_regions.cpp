/*
 * Works out, by reading text alone, which parts of a C or C++ source the preprocessor leaves out
 * under given macro states. directives_of cuts the text into logical lines and asks code_positions
 * whether each leading '#' is real code. never_compiled then walks those directives with a stack
 * of open conditionals, and hides_code_from_includer compares two such walks. Conditions are
 * judged in three values, and a branch is dropped only when it is surely dead. Directives hold
 * views into the text, which must outlive them, and code_positions must be asked in increasing
 * order.
 */
#include "convention/scan/conditional_regions.hpp"

#include <algorithm>

namespace lacuret {
namespace {
// The largest size_t, so it also works as "no limit" in std::min and as the upper key in
// in_regions.
constexpr auto npos = std::string_view::npos;

bool is_separator(char c) { return c == '\r' || c == '\n' || c == '\t' || c == ' '; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_identifier_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || is_digit(c) || c == '_';
}

// The identifier that ends right before `end`.
std::string_view identifier_before(std::string_view text, std::size_t end) {
  std::size_t start = end;
  while (start > 0 && is_identifier_char(text[start - 1])) --start;
  return text.substr(start, end - start);
}

// Stops at a line end, so the search for a '#' cannot slip into the next line.
std::size_t skip_blanks(std::string_view text, std::size_t p) {
  while (p < text.size() && (text[p] == ' ' || text[p] == '\t')) ++p;
  return p;
}

// Trailing backslashes go too: a continuation followed by an empty line leaves one at the end of a
// directive's text.
std::string_view trimmed(std::string_view text) {
  while (!text.empty() && is_separator(text.front())) text.remove_prefix(1);
  while (!text.empty() && (is_separator(text.back()) || text.back() == '\\')) text.remove_suffix(1);
  return text;
}

// The text of a condition without a comment after it.
std::string_view without_comment(std::string_view rest) {
  const auto line = rest.find("//");
  const auto block = rest.find("/*");
  return trimmed(rest.substr(0, std::min(line, block)));
}

std::string_view leading_identifier(std::string_view text) {
  std::size_t end = 0;
  while (end < text.size() && is_identifier_char(text[end])) ++end;
  return text.substr(0, end);
}

// Whether a condition holds: yes, no, or not known here.
enum class truth { no, maybe, yes };

// Not knowing a condition means not knowing its negation either, so maybe stays maybe.
truth negated(truth t) { return t == truth::yes ? truth::no : t == truth::no ? truth::yes : truth::maybe; }

truth defined_truth(macro_state state) {
  return state == macro_state::defined ? truth::yes : state == macro_state::undefined ? truth::no : truth::maybe;
}

// "#if" conditions: a number, a name, defined(NAME) or defined NAME, each maybe negated; anything else is not
// evaluated.
truth condition_truth(std::string_view condition, const macro_states& states) {
  condition = without_comment(condition);
  bool negate = false;
  // Each '!' flips the result, so "!!1" ends up as yes.
  while (!condition.empty() && condition.front() == '!') {
    negate = !negate;
    condition = trimmed(condition.substr(1));
  }
  truth t = truth::maybe;
  if (!condition.empty() && is_digit(condition.front())) {
    const auto number = leading_identifier(condition);
    // More text after the number, as in "1 + 1", makes it an expression, which is not evaluated.
    if (number.size() != condition.size()) return truth::maybe;
    // "0" and "00" are no and "10" is yes. "0x10" and "1L" contain letters, so they fall through
    // to maybe.
    if (number.find_first_not_of("0") == npos) {
      t = truth::no;
    } else if (number.find_first_not_of("0123456789") == npos) {
      t = truth::yes;
    } else {
      return truth::maybe;
    }
  } else {
    const auto word = leading_identifier(condition);
    if (word.empty()) return truth::maybe;
    if (word == "defined") {
      // With A undefined, "!defined(A)" gives no here and yes after the negation. In "defined(A)
      // && B" the text "&& B" is left in operand, so the answer is maybe.
      auto operand = trimmed(condition.substr(word.size()));
      const bool parenthesised = !operand.empty() && operand.front() == '(';
      if (parenthesised) operand = trimmed(operand.substr(1));
      const auto name = leading_identifier(operand);
      operand = trimmed(operand.substr(name.size()));
      if (parenthesised && !operand.empty() && operand.front() == ')') operand = trimmed(operand.substr(1));
      else if (parenthesised) return truth::maybe;
      if (name.empty() || !operand.empty()) return truth::maybe;
      t = defined_truth(states(name));
    } else {
      if (word.size() != condition.size()) return truth::maybe;
      // A name not defined is 0; the value of a defined one is not known here.
      t = states(word) == macro_state::undefined ? truth::no : truth::maybe;
    }
  }
  return negate ? negated(t) : t;
}

// Combines the branches seen so far: one sure yes outweighs a maybe, and no needs both to be no.
truth either(truth a, truth b) {
  if (a == truth::yes || b == truth::yes) return truth::yes;
  return a == truth::maybe || b == truth::maybe ? truth::maybe : truth::no;
}

// One open conditional: whether a branch before the current one was taken, and whether the current one is dead,
// by itself or because the conditional lies in a dead branch.
struct open_conditional {
  // Fixed until the #endif, so that an #else nested in a dead branch cannot bring code back to
  // life.
  bool inside_dead;
  // Once the current branch's condition is read it is counted in as well, ready for the next #elif
  // or #else.
  truth taken;
  bool dead;
};
}  // namespace

// Moves from region to region, a region being a comment or literal, until one starts after `at` or
// covers it. In `a "b" c`, asking 0 finds the region at 2 and answers true; asking 3 moves from_
// to 5 and answers false; asking 6 finds no further region and answers true.
bool code_positions::is_code(std::size_t at) {
  // Past the last region's end only; a position before it was inside that region.
  if (at < from_) return false;
  for (;;) {
    if (!start_known_) {
      // The start found is kept between calls, so many questions about one stretch of code scan it
      // once.
      start_ = next_region_start(from_);
      start_known_ = true;
    }
    if (start_ == npos || start_ > at) return true;
    from_ = region_end(start_);
    start_known_ = false;
    if (from_ > at) return false;
  }
}

std::size_t code_positions::next_region_start(std::size_t from) const {
  // Must begin in code: started inside a literal, it would take the closing quote for an opening
  // one.
  for (std::size_t i = from; i < text_.size(); ++i) {
    const char c = text_[i];
    if (c == '"') return i;
    if (c == '\'' && !is_digit_separator(i)) return i;
    if (c == '/' && i + 1 < text_.size() && (text_[i + 1] == '/' || text_[i + 1] == '*')) return i;
  }
  return npos;
}

// The position right after the comment or literal that starts at `start`.
std::size_t code_positions::region_end(std::size_t start) const {
  const char c = text_[start];
  if (c == '/' && text_[start + 1] == '/') return line_comment_end(start + 2);
  if (c == '/') {
    const auto close = text_.find("*/", start + 2);
    return close == npos ? text_.size() : close + 2;
  }
  if (c == '"') {
    // Raw strings are tried first, because backslashes, quotes and line ends inside them have no
    // special meaning.
    const auto raw = raw_string_end(start);
    return raw != npos ? raw : literal_end(start + 1, '"');
  }
  return literal_end(start + 1, '\'');
}

// A backslash at the end of a line carries the comment on to the next one.
std::size_t code_positions::line_comment_end(std::size_t from) const {
  for (;;) {
    const auto line_end = text_.find('\n', from);
    if (line_end == npos) return text_.size();
    std::size_t last = line_end;
    // Steps back over the '\r' of a "\r\n" ending, which would otherwise hide the backslash before
    // it.
    if (last > 0 && text_[last - 1] == '\r') --last;
    if (last == 0 || text_[last - 1] != '\\') return line_end + 1;
    from = line_end + 1;
  }
}

// An unterminated literal ends with its line, as compilers read it.
std::size_t code_positions::literal_end(std::size_t from, char quote) const {
  std::size_t p = from;
  // Skipping an escape may carry p past the end; the loop then stops and the size of the text is
  // returned, never a larger value.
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
std::size_t code_positions::raw_string_end(std::size_t quote) const {
  // The whole identifier before the quote has to match, so a name that merely ends in R does not
  // open a raw string.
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
  // For R"x(a")x" the closing text is )x", so the quote after a does not end the literal.
  std::string close = ")";
  close.append(text_.substr(quote + 1, open - quote - 1));
  close += '"';
  const auto end = text_.find(close, open + 1);
  return end == npos ? text_.size() : end + close.size();
}

// 1'000'000 and 0xFF'FF: a quote inside a number separates digits.
bool code_positions::is_digit_separator(std::size_t quote) const {
  // Walks back to the start of the word before the quote. At the second quote of 1'000'000 that
  // word is "000", which starts with a digit; for L'a' it is "L", so the quote opens a literal.
  // ".5" counts as a number too.
  std::size_t start = quote;
  while (start > 0 && (is_identifier_char(text_[start - 1]) || text_[start - 1] == '.')) --start;
  if (start == quote) return false;
  return is_digit(text_[start]) || (text_[start] == '.' && start + 1 < quote && is_digit(text_[start + 1]));
}

// Returns directives in text order, with dead branches included: whether a branch counts is
// decided later by never_compiled.
std::vector<directive_line> directives_of(std::string_view text) {
  std::vector<directive_line> found;
  code_positions code(text);
  for (std::size_t line = 0; line < text.size();) {
    // The logical line: a backslash before the line end carries it on.
    std::size_t end = line;
    for (;;) {
      const auto line_end = text.find('\n', end);
      if (line_end == npos) {
        end = text.size();
        break;
      }
      std::size_t last = line_end;
      if (last > line && text[last - 1] == '\r') --last;
      end = line_end + 1;
      if (last == 0 || text[last - 1] != '\\') break;
    }
    const auto hash = skip_blanks(text, line);
    // The line starts grow, which keeps the questions to code_positions in order. A '#' at a line
    // start inside a block comment or raw string is turned away here.
    if (hash < end && text[hash] == '#' && code.is_code(hash)) {
      // Blanks may stand between '#' and the name, as in "#  define". A lone '#' is recorded with
      // an empty name.
      const auto name_start = skip_blanks(text, hash + 1);
      std::size_t name_end = name_start;
      while (name_end < end && is_identifier_char(text[name_end])) ++name_end;
      found.push_back({line, end, text.substr(name_start, name_end - name_start),
                       trimmed(text.substr(name_end, end - name_end))});
    }
    line = end;
  }
  return found;
}

// Stops at the first character no identifier has, so "MAX(a, b) ..." gives "MAX".
std::string_view macro_named(std::string_view rest) { return leading_identifier(trimmed(rest)); }

std::vector<std::pair<std::size_t, std::size_t>> never_compiled(const std::vector<directive_line>& directives,
                                                                std::size_t text_size, const macro_states& states) {
  std::vector<std::pair<std::size_t, std::size_t>> regions;
  std::vector<open_conditional> open;
  // Looking at the innermost conditional is enough, since inside_dead carries the state of the
  // outer ones.
  const auto dead = [&] { return !open.empty() && (open.back().inside_dead || open.back().dead); };
  std::size_t region_start = 0;
  for (const auto& d : directives) {
    const bool was_dead = dead();
    const auto& name = d.name;
    if (name == "if" || name == "ifdef" || name == "ifndef") {
      const truth t = name == "if"      ? condition_truth(d.rest, states)
                      : name == "ifdef" ? defined_truth(states(macro_named(d.rest)))
                                        : negated(defined_truth(states(macro_named(d.rest))));
      // Uses the state from before this directive; dead() after the push would already look at the
      // new entry.
      open.push_back({was_dead, t, t == truth::no});
    } else if (open.empty()) {
      continue;  // a stray #else or #endif
    } else if (name.starts_with("elif")) {
      // The unknown case falls to plain #elif, whose condition is read like that of an #if.
      const truth t = name == "elifdef"    ? defined_truth(states(macro_named(d.rest)))
                      : name == "elifndef" ? negated(defined_truth(states(macro_named(d.rest))))
                                           : condition_truth(d.rest, states);
      auto& branch = open.back();
      // dead is set before taken is updated; the other way round, a branch that holds would count
      // as its own predecessor and be dropped. After "#if A" with A unknown, "#elif 1" stays live
      // and makes taken yes, so a following #else is dead.
      branch.dead = branch.taken == truth::yes || t == truth::no;
      branch.taken = either(branch.taken, t);
    } else if (name == "else") {
      auto& branch = open.back();
      branch.dead = branch.taken == truth::yes;
      branch.taken = truth::yes;
    } else if (name == "endif") {
      open.pop_back();
    }
    const bool now_dead = dead();
    // Ranges open and close only when the state changes. With "#if 0" followed by "#elif 0" the
    // code stays dead, so one range runs across the second directive.
    if (now_dead && !was_dead) region_start = d.end;
    if (!now_dead && was_dead) regions.emplace_back(region_start, d.start);
  }
  // A dead conditional that is never closed reaches to the end of the text.
  if (dead()) regions.emplace_back(region_start, text_size);
  return regions;
}

bool in_regions(const std::vector<std::pair<std::size_t, std::size_t>>& regions, std::size_t at) {
  // Finds the first range starting after `at`; just the one before it can hold the position, given
  // sorted ranges without overlap. With [5, 9), position 5 is inside and 9 is not.
  const auto after = std::upper_bound(regions.begin(), regions.end(), std::make_pair(at, npos));
  return after != regions.begin() && at < std::prev(after)->second;
}

std::vector<std::string> macros_defined_before(std::string_view text, std::string_view include) {
  std::vector<std::string> defined;
  for (const auto& d : directives_of(text)) {
    if (d.name == "define") {
      defined.emplace_back(macro_named(d.rest));
    } else if (d.name == "undef") {
      // Removes every entry of that name, as a macro defined twice was added twice.
      std::erase(defined, std::string(macro_named(d.rest)));
    } else if (d.name == "include" && d.rest.size() >= 2 && (d.rest.front() == '"' || d.rest.front() == '<')) {
      // The closing delimiter must match the opening one. An #include that names a macro was
      // already passed over by the test on the first character.
      const auto close = d.rest.find(d.rest.front() == '"' ? '"' : '>', 1);
      if (close != npos && d.rest.substr(1, close - 1) == include) return defined;
    }
  }
  // Reached when the include was not found, so the macros collected on the way do not count.
  return {};
}

bool hides_code_from_includer(std::string_view text, const std::vector<std::string>& macros) {
  if (macros.empty()) return false;
  const auto directives = directives_of(text);
  // Other macros are unknown, not undefined, so a branch depending on one of them stays live and
  // is not reported as hidden.
  const auto hidden = never_compiled(directives, text.size(), [&](std::string_view name) {
    return std::find(macros.begin(), macros.end(), name) != macros.end() ? macro_state::defined
                                                                         : macro_state::unknown;
  });
  if (hidden.empty()) return false;
  // What no macro decides, an "#if 0", is left out either way.
  const auto left_out = never_compiled(directives, text.size(), [](std::string_view) { return macro_state::unknown; });
  // A hidden part can hold directives of its own, and the brace in "#define BEGIN {" is not a
  // definition.
  std::vector<std::pair<std::size_t, std::size_t>> directive_lines;
  for (const auto& d : directives) directive_lines.emplace_back(d.start, d.end);
  code_positions code(text);
  // With M in macros, "#ifndef M" around "int f() {}" puts the brace in hidden; with M unknown the
  // branch is live, so it is missing from left_out and the answer is true.
  for (auto brace = text.find('{'); brace != npos; brace = text.find('{', brace + 1))
    if (code.is_code(brace) && in_regions(hidden, brace) && !in_regions(left_out, brace) &&
        !in_regions(directive_lines, brace))
      return true;
  return false;
}

bool is_project_macro(std::string_view name) {
  if (name.empty() || is_digit(name.front()) || name.starts_with("__")) return false;
  // One lower-case letter is enough to rule a name out.
  for (char c : name)
    if (!(c >= 'A' && c <= 'Z') && !is_digit(c) && c != '_') return false;
  // These are compared whole, the names below by prefix: WIN32_EXTRA is still the project's, while
  // _DEBUG_EXTRA is not.
  for (const char* set_by_builds : {"NDEBUG", "WIN32", "WIN64", "EMSCRIPTEN", "ANDROID"})
    if (name == set_by_builds) return false;
  // One leading underscore: a project's own (_V_SELFTEST) unless compilers, platforms or system headers use the
  // name (_WIN32, _MSC_VER, _POSIX_VERSION, _GNU_SOURCE, _DEBUG, _LP64).
  if (name.front() == '_')
    for (const char* theirs : {"_WIN", "_MSC", "_M_", "_POSIX", "_XOPEN", "_GNU", "_DEFAULT_SOURCE", "_BSD", "_ISOC",
                               "_LARGEFILE", "_FILE_OFFSET", "_TIME_BITS", "_LP64", "_ILP32", "_REENTRANT",
                               "_THREAD_SAFE", "_OPENMP", "_DEBUG", "_DLL", "_MT", "_UNICODE", "_CPP", "_CHAR_",
                               "_AIX", "_ARCH_", "_MIPS", "_POWER", "_BIG_ENDIAN", "_LITTLE_ENDIAN", "_STDC",
                               "_SC_", "_O_", "_CRT", "_KERNEL", "_SVID", "_ATFILE", "_DARWIN", "_APPLE"})
      if (name.starts_with(theirs)) return false;
  return true;
}
}  // namespace lacuret
