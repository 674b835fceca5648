#pragma once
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

// How many runs of "*" a rule holds: a matcher that backtracks costs about the path's length to that power.
std::size_t star_runs(std::string_view rule);
}  // namespace lacuret
