#pragma once
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace lacuret {
// Tells, for positions asked in increasing order, whether each is code or lies in a comment or a string or
// character literal. It reads the text once, forward, and only as far as it is asked.
class code_positions {
 public:
  explicit code_positions(std::string_view text) : text_(text) {}
  bool is_code(std::size_t at);

 private:
  std::size_t next_region_start(std::size_t from) const;
  std::size_t region_end(std::size_t start) const;
  std::size_t line_comment_end(std::size_t from) const;
  std::size_t literal_end(std::size_t from, char quote) const;
  std::size_t raw_string_end(std::size_t quote) const;
  bool is_digit_separator(std::size_t quote) const;

  std::string_view text_;
  std::size_t from_ = 0;  // in code, and nothing from here on read yet
  std::size_t start_ = std::string_view::npos;
  bool start_known_ = false;
};

// One preprocessor directive of a text in code: its name ("if", "define", ...), what follows the name up to the
// end of its logical line (continued lines joined as they stand), and where that line starts and ends.
struct directive_line {
  std::size_t start;
  std::size_t end;
  std::string_view name;
  std::string_view rest;
};
std::vector<directive_line> directives_of(std::string_view text);

// The name a #define, #undef, #ifdef or #ifndef directive names.
std::string_view macro_named(std::string_view rest);

// What a macro is when the text is compiled: defined, not defined, or not known here.
enum class macro_state { defined, undefined, unknown };
using macro_states = std::function<macro_state(std::string_view name)>;

// The parts of a text that are never compiled when macros are as `states` says: branches whose condition is
// false ("#if 0", "#ifdef NAME" of a name not defined, the #else of a condition that holds), nested conditionals
// counted. Conditions other than a literal number, a name, defined(NAME) and their negation are not evaluated.
// Sorted, non-overlapping [start, end) ranges from the line after a directive to the start of the directive that
// ends the branch.
std::vector<std::pair<std::size_t, std::size_t>> never_compiled(const std::vector<directive_line>& directives,
                                                                std::size_t text_size, const macro_states& states);

// Whether a position lies in one of such ranges.
bool in_regions(const std::vector<std::pair<std::size_t, std::size_t>>& regions, std::size_t at);

// The macros a text defines, and has not undefined again, before it includes `include` (the text between the
// delimiters); none when it does not include it.
std::vector<std::string> macros_defined_before(std::string_view text, std::string_view include);

// Whether a source holds code (a definition's brace) that a file defining `macros` before including it leaves
// out: "#ifndef CORE_DEFS_ONLY" around the functions of core.c, which hc.c includes for its definitions alone.
// That part is compiled only with the file on its own.
bool hides_code_from_includer(std::string_view text, const std::vector<std::string>& macros);

// A macro that only the project would set: upper case, not one that compilers, platforms, system headers, build
// types or the targets' toolchains set (__linux__, _WIN32, _POSIX_VERSION, NDEBUG, EMSCRIPTEN).
bool is_project_macro(std::string_view name);
}  // namespace lacuret
