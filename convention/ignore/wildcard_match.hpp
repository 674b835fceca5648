#pragma once
#include <bitset>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lacuret {
// One wildcard pattern of git's ignore syntax ("*", "?", "[...]" with ranges and [:classes:], "\" escapes, "**"
// across directories), matched exactly as libgit2's matcher matches it, quirks included, case-sensitively.
// libgit2 tries every way a "*" can stretch again for each later "*", so that a pattern such as
// "*a*a*a*a*a*a*a*a*b" costs minutes on a name of sixty "a"; here the outcome from each place a "*" resumes at
// each text position is found once, so the cost grows with the text's length times the pattern's, not as a power.
class wildcard_pattern {
 public:
  explicit wildcard_pattern(std::string pattern);

  // `pathname`: "*" and "?" stop at "/" and "**" between slashes crosses directories; without it "*" takes "/"
  // too. `casefold`: letters match whatever their case, as the matcher folds them (the text's, and the pattern's
  // outside brackets and escapes).
  bool matches(std::string_view text, bool pathname, bool casefold = false) const;

  const std::string& text() const { return pattern_; }
  // How many "/" a text matched with `pathname` holds: one for each "/" outside brackets, for nothing else matches
  // one. Nothing when a "**" may stand for directories, or the pattern is malformed.
  std::optional<std::size_t> slashes_matched() const { return slashes_matched_; }
  // Whether a text whose last element (after its last "/") is this may be matched with `pathname`: a cheap test
  // before the whole match, for a pattern whose "**" may stand for any number of directories.
  bool may_match_ending_in(std::string_view last_element, bool casefold) const;

 private:
  enum class outcome : std::uint8_t { unknown = 0, match, no_match, give_up, give_up_to_double_star };
  struct attempt;
  outcome match_from(attempt& a, std::size_t p, std::size_t t) const;
  std::optional<outcome> match_star(attempt& a, std::size_t start, std::size_t first_t, std::size_t& p,
                                    std::size_t& t) const;
  outcome stretch_star(attempt& a, std::uint64_t loop, std::size_t p, std::size_t t, bool crosses_slashes) const;
  outcome remembered(attempt& a, std::size_t p, std::size_t t) const;

  std::string pattern_;
  // For each pattern position that a "*" can resume matching from, its row in an attempt's table of outcomes.
  std::vector<int> resume_row_;
  int rows_ = 0;
  std::optional<std::size_t> slashes_matched_;
  std::shared_ptr<const wildcard_pattern> last_element_;  // the pattern past its last "/", when it tells
  bool never_matches_ = false;
};

// The same pattern, matched with `pathname`, as an automaton read once from the text's start: after each character
// it knows whether the pattern matches the text up to there. It accepts every text the matcher matches (and, as
// tests show, no other; without `pathname` it could, where a bracket takes a "/", but on a text without "/" the
// two ways match alike). One pass over a path tells which of the directories above it a pattern may match, where
// the matcher would be asked once for each, and costs the text's length times the pattern's over 64, where a match
// that fails may cost that times the pattern's runs of "*". Asked from one thread at a time, as the rules are: it
// keeps what it worked out of its brackets.
class wildcard_prefixes {
 public:
  wildcard_prefixes(std::string pattern, bool casefold);

  // `accepted[e]`, for e from 0 to the text's length: whether the text's first e characters are accepted.
  void accepted_prefixes(std::string_view text, std::vector<std::uint8_t>& accepted) const;
  bool accepts(std::string_view text) const;

 private:
  // One step of the pattern: a character taken once, or a run of "*" that takes characters any number of times
  // and may take none (nor the "/" after it, for a "**/" that stands for no directory).
  struct step {
    enum class kind : std::uint8_t { literal, any, any_but_slash, bracket } takes = kind::literal;
    unsigned char literal = 0;
    std::size_t bracket = 0;  // where it starts in the pattern
  };
  bool bracket_takes_char(std::size_t step_index, unsigned char c) const;

  std::string pattern_;
  bool casefold_ = false;
  bool never_matches_ = false;
  std::vector<step> steps_;
  // Sets of steps, a bit each, and one past the last for a match: the runs of "*", and those that may stand for
  // no directory.
  std::size_t words_ = 1;
  std::vector<std::uint64_t> stars_;
  std::vector<std::uint64_t> skip_slash_too_;
  // The steps that take any character, and any but "/"; by a literal character (one more than its place in
  // `literals_`, or none), the steps that take it; and the brackets, asked character by character.
  std::vector<std::uint64_t> take_any_;
  std::vector<std::uint64_t> take_all_but_slash_;
  std::vector<std::uint8_t> literal_index_;
  std::vector<std::uint64_t> literals_;
  std::vector<std::size_t> brackets_;
  // The steps each character is taken by, worked out for the characters met only: a bracket costs its length to ask.
  mutable std::vector<std::uint64_t> taken_by_;
  mutable std::bitset<256> known_;
};

// How many runs of "*" a rule holds: a matcher that backtracks costs about the path's length to that power.
std::size_t star_runs(std::string_view rule);
}  // namespace lacuret
