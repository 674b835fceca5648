#include "convention/ignore/wildcard_match.hpp"

#include <algorithm>
#include <cctype>
#include <optional>
#include <unordered_map>
#include <utility>

namespace lacuret {
namespace {
bool is_special(unsigned char c) { return c == '*' || c == '?' || c == '[' || c == '\\'; }

// Whether c belongs to the named class; nothing when no class has that name (the pattern is then malformed).
std::optional<bool> in_named_class(std::string_view name, unsigned char c) {
  const int i = c;
  if (name == "alnum") return std::isalnum(i) != 0;
  if (name == "alpha") return std::isalpha(i) != 0;
  if (name == "blank") return c == ' ' || c == '\t';
  if (name == "cntrl") return std::iscntrl(i) != 0;
  if (name == "digit") return std::isdigit(i) != 0;
  if (name == "graph") return std::isgraph(i) != 0;
  if (name == "lower") return std::islower(i) != 0;
  if (name == "print") return std::isprint(i) != 0;
  if (name == "punct") return std::ispunct(i) != 0;
  if (name == "space") return std::isspace(i) != 0;
  if (name == "upper") return std::isupper(i) != 0;
  if (name == "xdigit") return std::isxdigit(i) != 0;
  return std::nullopt;
}
}  // namespace

namespace {
std::optional<bool> bracket_takes(std::string_view pattern, std::size_t& p, unsigned char tc, bool casefold,
                                  bool pathname);
}  // namespace

// The "/" a pathname match of the pattern consumes, walking it as the matcher does: brackets, whose members never
// match a "/", and escapes are passed over. Nothing for a "**" between slashes or a bracket left open.
// `last_slash` is where the last of them is, or npos; `crossing` whether a "**" stands for directories.
std::optional<std::size_t> literal_slashes(std::string_view pattern, std::size_t& last_slash, bool& crossing,
                                           bool& malformed) {
  const auto pat = [pattern](std::size_t i) -> unsigned char { return i < pattern.size() ? pattern[i] : 0; };
  std::size_t slashes = 0;
  last_slash = std::string_view::npos;
  crossing = false;
  malformed = true;  // until the walk reaches the end
  for (std::size_t p = 0; p < pattern.size(); ++p) {
    unsigned char pc = pat(p);
    if (pc == '\\') {
      if (pat(++p) == '/') {
        ++slashes;
        last_slash = p;
      }
    } else if (pc == '/') {
      ++slashes;
      last_slash = p;
    } else if (pc == '*') {
      if (pat(p + 1) != '*') continue;
      const bool after_slash = p == 0 || pattern[p - 1] == '/';
      while (pat(p + 1) == '*') ++p;
      const bool before_slash = pat(p + 1) == 0 || pat(p + 1) == '/' || (pat(p + 1) == '\\' && pat(p + 2) == '/');
      crossing = crossing || (after_slash && before_slash);
    } else if (pc == '[') {
      // Walked to its "]" as the matcher walks it: its members never match a "/".
      if (!bracket_takes(pattern, p, 'a', false, true)) return std::nullopt;
    }
  }
  malformed = false;
  if (crossing) return std::nullopt;
  return slashes;
}

// One match of the pattern against one text: the outcomes of the resumptions found so far, and the one needed
// next when a resumption's outcome is not known yet. Small tables are kept whole, large ones by the entries met.
// Tables of outcomes kept from one match to the next on a thread: a match clears what it set, rather than each
// one allocating and clearing its own (a rule holding "/" is matched against every directory above a path).
struct match_tables {
  std::vector<std::uint8_t> outcomes;
  std::vector<std::uint8_t> stretches;
  std::vector<std::uint32_t> loops;
  std::vector<std::size_t> set_outcomes;
  std::vector<std::size_t> set_stretches;
  std::vector<std::size_t> set_loops;

  void clear() {
    for (const auto at : set_outcomes) outcomes[at] = 0;
    for (const auto at : set_stretches) stretches[at] = 0;
    for (const auto at : set_loops) loops[at] = 0;
    set_outcomes.clear();
    set_stretches.clear();
    set_loops.clear();
    // Tables of a long text and rule are not held on to for the thread's life.
    if (outcomes.size() > (std::size_t{1} << 16)) *this = match_tables();
  }
};

struct wildcard_pattern::attempt {
  std::string_view text;
  bool pathname;
  bool casefold;
  std::size_t rows;
  match_tables& dense_tables;
  std::unordered_map<std::uint64_t, std::uint8_t> sparse;
  std::pair<std::size_t, std::size_t> needed;
  // Where the loop of a "*" stopped for a resumption not known yet, by the match it is part of: without it, each
  // retry would try every stretch again from the first.
  std::unordered_map<std::uint64_t, std::size_t> loop_from_sparse;

  attempt(std::string_view text, bool pathname, bool casefold, std::size_t rows, match_tables& tables)
      : text(text), pathname(pathname), casefold(casefold), rows(rows), dense_tables(tables) {
    if (!dense()) return;
    // One more loop than outcomes: the whole match's own loop first.
    const std::size_t size = rows * (text.size() + 1) + 1;
    if (tables.outcomes.size() < size) tables.outcomes.resize(size, 0);
    if (tables.stretches.size() < size) tables.stretches.resize(size, 0);
    if (tables.loops.size() < size) tables.loops.resize(size, 0);
  }
  attempt(const attempt&) = delete;
  attempt& operator=(const attempt&) = delete;
  ~attempt() { dense_tables.clear(); }

  std::size_t stopped(std::uint64_t loop) {
    if (dense()) return dense_tables.loops[loop];
    const auto found = loop_from_sparse.find(loop);
    return found == loop_from_sparse.end() ? 0 : found->second;
  }
  void stop(std::uint64_t loop, std::size_t t) {
    if (!dense()) {
      loop_from_sparse[loop] = t;
      return;
    }
    if (dense_tables.loops[loop] == 0) dense_tables.set_loops.push_back(loop);
    dense_tables.loops[loop] = static_cast<std::uint32_t>(t);
  }
  bool dense() const { return rows * (text.size() + 1) <= (std::size_t{1} << 20); }

  unsigned char fold(unsigned char c) const {
    return casefold && c >= 'A' && c <= 'Z' ? static_cast<unsigned char>(c - 'A' + 'a') : c;
  }
  // The text's character at i as the pattern sees it; 0 past its end.
  unsigned char text_at(std::size_t i) const { return i < text.size() ? fold(text[i]) : 0; }

  std::uint8_t known(int row, std::size_t t) {
    const std::size_t at = static_cast<std::size_t>(row) * (text.size() + 1) + t;
    if (dense()) return dense_tables.outcomes[at];
    const auto found = sparse.find(at);
    return found == sparse.end() ? 0 : found->second;
  }
  // The outcome of the stretches of a "*" from t on, the pattern resuming at the row's position after it. Large
  // tables keep them among the outcomes, past the last of those.
  std::uint8_t stretch_known(int row, std::size_t t) {
    const std::size_t at = static_cast<std::size_t>(row) * (text.size() + 1) + t;
    if (dense()) return dense_tables.stretches[at];
    const auto found = sparse.find(at + rows * (text.size() + 1));
    return found == sparse.end() ? 0 : found->second;
  }
  // The same outcome holds for the stretches from each place in [from, to).
  void stretched(int row, std::size_t from, std::size_t to, std::uint8_t outcome) {
    const std::size_t first = static_cast<std::size_t>(row) * (text.size() + 1);
    for (std::size_t at = first + from; at < first + to; ++at) {
      if (!dense()) {
        sparse[at + rows * (text.size() + 1)] = outcome;
        continue;
      }
      if (dense_tables.stretches[at] == 0) dense_tables.set_stretches.push_back(at);
      dense_tables.stretches[at] = outcome;
    }
  }
  void learn(int row, std::size_t t, std::uint8_t outcome) {
    const std::size_t at = static_cast<std::size_t>(row) * (text.size() + 1) + t;
    if (!dense()) {
      sparse[at] = outcome;
      return;
    }
    if (dense_tables.outcomes[at] == 0) dense_tables.set_outcomes.push_back(at);
    dense_tables.outcomes[at] = outcome;
  }
};

wildcard_pattern::wildcard_pattern(std::string pattern)
    : pattern_(std::move(pattern)), resume_row_(pattern_.size() + 2, -1) {
  // A run of "*" resumes at its first other character, and "**/" also just after that slash. Runs are found
  // without regard to escapes and classes: a row too many costs nothing.
  for (std::size_t i = 0; i < pattern_.size(); ++i) {
    if (pattern_[i] != '*' || (i > 0 && pattern_[i - 1] == '*')) continue;
    std::size_t end = i;
    while (end < pattern_.size() && pattern_[end] == '*') ++end;
    for (const std::size_t at : {end, end + 1})
      if (resume_row_[at] < 0) resume_row_[at] = rows_++;
  }
  std::size_t last_slash = std::string_view::npos;
  bool crossing = false;
  bool malformed = false;
  slashes_matched_ = literal_slashes(pattern_, last_slash, crossing, malformed);
  // A match passes every character of the pattern: one it cannot pass (a bracket left open, a class of no name
  // known) stops every match.
  never_matches_ = malformed;
  // Past the last "/", nothing matches one: that part must match the text's last element. Unless a "**" there
  // (after that slash, at the end) stands for directories, or the pattern is malformed.
  if (crossing && last_slash != std::string_view::npos) {
    std::size_t tail_slash = 0;
    bool tail_crossing = false;
    bool tail_malformed = false;
    std::string tail = pattern_.substr(last_slash + 1);
    if (!(tail.starts_with("**") && tail.find_first_not_of('*') == std::string::npos) &&
        literal_slashes(tail, tail_slash, tail_crossing, tail_malformed) == std::size_t{0})
      last_element_ = std::make_shared<wildcard_pattern>(std::move(tail));
  }
}

bool wildcard_pattern::may_match_ending_in(std::string_view last_element, bool casefold) const {
  return !never_matches_ && (last_element_ == nullptr || last_element_->matches(last_element, true, casefold));
}

bool wildcard_pattern::matches(std::string_view text, bool pathname, bool casefold) const {
  // Text reaches the matcher as a C string: it ends at a NUL.
  text = text.substr(0, text.find('\0'));
  thread_local match_tables tables;
  attempt a(text, pathname, casefold, static_cast<std::size_t>(rows_), tables);
  // A resumption whose outcome is needed but not known is found first, then the one that needed it is tried
  // again: nothing nests, however many "*" the pattern holds. Each needed one lies further in the pattern.
  std::vector<std::pair<std::size_t, std::size_t>> pending;
  for (;;) {
    const auto [p, t] = pending.empty() ? std::pair<std::size_t, std::size_t>(0, 0) : pending.back();
    const outcome found = match_from(a, p, t);
    if (found == outcome::unknown) {
      pending.push_back(a.needed);
      continue;
    }
    if (pending.empty()) return found == outcome::match;
    a.learn(resume_row_[p], t, static_cast<std::uint8_t>(found));
    pending.pop_back();
  }
}

wildcard_pattern::outcome wildcard_pattern::remembered(attempt& a, std::size_t p, std::size_t t) const {
  const std::uint8_t known = a.known(resume_row_[p], t);
  if (known == 0) a.needed = {p, t};
  return static_cast<outcome>(known);
}

namespace {
unsigned char char_at(std::string_view text, std::size_t i) { return i < text.size() ? text[i] : 0; }

// How far a run of "*" stretches: within one name, over anything (without `pathname`), or over directories.
enum class star_reach : std::uint8_t { name, anything, directories };

// The reach of the run of "*" at p, leaving p on the character after it. Only a "**" after a "/" (or at `start`,
// where this part of the match began) and before one (or the end) stands for directories; any other "**" stays
// within a name, even without `pathname`.
star_reach read_star_run(std::string_view pattern, bool pathname, std::size_t start, std::size_t& p) {
  if (char_at(pattern, p + 1) != '*') {
    ++p;
    return pathname ? star_reach::name : star_reach::anything;
  }
  const bool after_slash = p == start || pattern[p - 1] == '/';
  ++p;
  while (char_at(pattern, ++p) == '*') {
  }
  const unsigned char next = char_at(pattern, p);
  const bool before_slash = next == 0 || next == '/' || (next == '\\' && char_at(pattern, p + 1) == '/');
  return after_slash && before_slash ? star_reach::directories : star_reach::name;
}

// Whether the bracket expression at p takes the text's character tc (already folded), leaving p on its "]".
// Nothing when the bracket is left open or names no class known: the pattern is malformed.
std::optional<bool> bracket_takes(std::string_view pattern, std::size_t& p, unsigned char tc, bool casefold,
                                  bool pathname) {
  const auto pat = [pattern](std::size_t i) { return char_at(pattern, i); };
  unsigned char pc = pat(++p);
  if (pc == '^') pc = '!';
  const bool negated = pc == '!';
  if (negated) pc = pat(++p);
  unsigned char previous = 0;
  bool matched = false;
  do {
    if (pc == 0) return std::nullopt;
    if (pc == '\\') {
      pc = pat(++p);
      if (pc == 0) return std::nullopt;
      if (tc == pc) matched = true;
    } else if (pc == '-' && previous != 0 && pat(p + 1) != 0 && pat(p + 1) != ']') {
      pc = pat(++p);
      if (pc == '\\') {
        pc = pat(++p);
        if (pc == 0) return std::nullopt;
      }
      if (tc <= pc && tc >= previous) matched = true;
      // A folded letter may lie in a range of capitals.
      if (casefold && tc >= 'a' && tc <= 'z' && tc - 'a' + 'A' <= pc && tc - 'a' + 'A' >= previous) matched = true;
      pc = 0;  // a range is no start of another
    } else if (pc == '[' && pat(p + 1) == ':') {
      p += 2;
      const std::size_t name = p;
      while ((pc = pat(p)) != 0 && pc != ']') ++p;
      if (pc == 0) return std::nullopt;
      if (p == name || pattern[p - 1] != ':') {
        // No ":]": the "[" is a plain member.
        p = name - 2;
        pc = '[';
        if (tc == pc) matched = true;
        continue;
      }
      const auto class_name = pattern.substr(name, p - name - 1);
      const auto in_class = in_named_class(class_name, tc);
      if (!in_class) return std::nullopt;
      // A folded letter still counts as a capital.
      if (*in_class || (casefold && class_name == "upper" && std::islower(tc) != 0)) matched = true;
      pc = 0;
    } else if (tc == pc) {
      matched = true;
    }
  } while (previous = pc, (pc = pat(++p)) != ']');
  return matched != negated && !(pathname && tc == '/');
}
}  // namespace

// Tries each stretch of a "*" from t on against the pattern from p, the rest after it. When the outcome of a rest
// is not known yet, it stops, noting where under `loop`: tried again once that outcome is known, it goes on there.
// The stretches from any place up to where the outcome was settled settle the same way: it is kept for each, so that
// another match reaching this "*" further on does not try them all again (which cost the text's length squared).
// Inline, as match_star: match_from runs once for each resumption, and called, they made it a sixth slower.
[[gnu::always_inline]] inline wildcard_pattern::outcome wildcard_pattern::stretch_star(
    attempt& a, std::uint64_t loop, std::size_t p, std::size_t t, bool crosses_slashes) const {
  const std::size_t first = t;
  const int row = resume_row_[p];
  // The first run of "*" is reached from one place only, where the match starts before it: nothing to keep.
  const bool kept = row != 0;
  const auto settled = [&a, row, first, kept](outcome found, std::size_t to) {
    if (kept) a.stretched(row, first, to, static_cast<std::uint8_t>(found));
    return found;
  };
  if (const auto stopped = a.stopped(loop); stopped > t) t = stopped;
  const unsigned char after = char_at(pattern_, p);
  // The text up to the next occurrence of a literal that follows belongs to the "*": no rest is tried before it.
  const bool literal_follows = !is_special(after);
  const unsigned char literal = a.fold(after);
  for (unsigned char tc = a.text_at(t); tc != 0; tc = a.text_at(++t)) {
    if (literal_follows) {
      while ((tc = a.text_at(t)) != 0 && (crosses_slashes || tc != '/')) {
        if (const auto known = kept ? a.stretch_known(row, t) : 0) return settled(static_cast<outcome>(known), t);
        if (tc == literal) break;
        ++t;
      }
      // Not from the end of the text, whose stretches give up.
      if (tc != literal) return settled(outcome::no_match, t);
    } else if (const auto known = kept ? a.stretch_known(row, t) : 0) {
      return settled(static_cast<outcome>(known), t);
    }
    const outcome rest = remembered(a, p, t);
    if (rest == outcome::unknown) {
      a.stop(loop, t);
      return rest;
    }
    if (rest != outcome::no_match) {
      if (!crosses_slashes || rest != outcome::give_up_to_double_star) return settled(rest, t + 1);
    } else if (!crosses_slashes && tc == '/') {
      return settled(outcome::give_up_to_double_star, t + 1);
    }
  }
  return settled(outcome::give_up, t + 1);
}

// The outcome of the run of "*" at p, t being where it starts to stretch; `start` and `first_t` are where this
// match_from began. Nothing when a "*" before a "/" took the rest of a name: the match goes on past that "/"
// (p and t are then left on it).
[[gnu::always_inline]] inline std::optional<wildcard_pattern::outcome> wildcard_pattern::match_star(
    attempt& a, std::size_t start, std::size_t first_t, std::size_t& p, std::size_t& t) const {
  const star_reach reach = read_star_run(pattern_, a.pathname, start, p);
  const bool crosses_slashes = reach != star_reach::name;
  const unsigned char after = char_at(pattern_, p);
  if (reach == star_reach::directories && after == '/') {
    // "a/**/b" matches "a/b" too: the "**/" may stand for no directory at all.
    const outcome none = remembered(a, p + 1, t);
    if (none == outcome::unknown || none == outcome::match) return none;
  }
  if (after == 0) {
    if (!crosses_slashes && a.text.find('/', t) != std::string_view::npos) return outcome::no_match;
    return outcome::match;
  }
  if (!crosses_slashes && after == '/') {
    // One "*" before a slash takes the rest of this directory's name.
    const std::size_t slash = a.text.find('/', t);
    if (slash == std::string_view::npos) return outcome::no_match;
    t = slash;
    return std::nullopt;
  }
  // The stretches this match_from has tried are kept under its own key, so that a retry resumes after them.
  const std::uint64_t loop =
      start == 0 ? 0 : static_cast<std::uint64_t>(resume_row_[start]) * (a.text.size() + 1) + first_t + 1;
  return stretch_star(a, loop, p, t, crosses_slashes);
}

// The outcome of the pattern from position p against the text from position t. Besides match and no match, a
// "*" may give up: no later stretch of any enclosing "*" can match either (the text ran out), or none but that
// of an enclosing "**" can (a "/" was reached).
wildcard_pattern::outcome wildcard_pattern::match_from(attempt& a, std::size_t p, std::size_t t) const {
  const std::size_t start = p;
  const std::size_t first_t = t;
  for (; char_at(pattern_, p) != 0; ++p, ++t) {
    unsigned char pc = a.fold(char_at(pattern_, p));
    const unsigned char tc = a.text_at(t);
    if (tc == 0 && pc != '*') return outcome::give_up;
    switch (pc) {
      case '\\':
        pc = char_at(pattern_, ++p);
        [[fallthrough]];
      default:
        if (tc != pc) return outcome::no_match;
        continue;
      case '?':
        if (a.pathname && tc == '/') return outcome::no_match;
        continue;
      case '[': {
        const auto taken = bracket_takes(pattern_, p, tc, a.casefold, a.pathname);
        if (!taken) return outcome::give_up;
        if (!*taken) return outcome::no_match;
        continue;
      }
      case '*':
        if (const auto settled = match_star(a, start, first_t, p, t)) return *settled;
        continue;
    }
  }
  return a.text_at(t) != 0 ? outcome::no_match : outcome::match;
}

wildcard_prefixes::wildcard_prefixes(std::string pattern, bool casefold)
    : pattern_(std::move(pattern)), casefold_(casefold) {
  pattern_.resize(std::min(pattern_.size(), pattern_.find('\0')));
  const auto fold = [casefold](unsigned char c) {
    return casefold && c >= 'A' && c <= 'Z' ? static_cast<unsigned char>(c - 'A' + 'a') : c;
  };
  std::vector<std::pair<std::size_t, bool>> stars;  // the steps that are runs of "*", and whether "**/"
  // The pattern is read as the matcher reads it: an escaped character is not folded, a bracket takes what
  // bracket_takes says, and a run of "*" reaches as far as read_star_run says.
  for (std::size_t p = 0; p < pattern_.size(); ++p) {
    step s;
    switch (const unsigned char pc = fold(pattern_[p])) {
      case '\\':
        // Nothing matches a backslash that ends the pattern.
        if (++p == pattern_.size()) never_matches_ = true;
        s.literal = char_at(pattern_, p);
        break;
      default:
        s.literal = pc;
        break;
      case '?':
        s.takes = step::kind::any_but_slash;
        break;
      case '[':
        s.takes = step::kind::bracket;
        s.bracket = p;
        // Where a bracket ends, and whether it is malformed, does not depend on the character.
        if (!bracket_takes(pattern_, p, 'a', casefold, true)) never_matches_ = true;
        break;
      case '*': {
        const star_reach reach = read_star_run(pattern_, true, 0, p);
        s.takes = reach == star_reach::name ? step::kind::any_but_slash : step::kind::any;
        stars.emplace_back(steps_.size(), reach == star_reach::directories && char_at(pattern_, p) == '/');
        --p;  // on the run's last "*"
        break;
      }
    }
    if (never_matches_) return;
    steps_.push_back(s);
  }
  words_ = (steps_.size() + 1 + 63) / 64;
  stars_.assign(words_, 0);
  skip_slash_too_.assign(words_, 0);
  const auto bit = [](std::vector<std::uint64_t>& set, std::size_t at) {
    set[at / 64] |= std::uint64_t{1} << (at % 64);
  };
  for (const auto& [at, skip_slash_too] : stars) {
    bit(stars_, at);
    if (skip_slash_too) bit(skip_slash_too_, at);
  }
  take_any_.assign(words_, 0);
  take_all_but_slash_.assign(words_, 0);
  literal_index_.assign(256, 0);
  for (std::size_t i = 0; i < steps_.size(); ++i) {
    const step& s = steps_[i];
    if (s.takes == step::kind::any) bit(take_any_, i);
    if (s.takes == step::kind::any_but_slash) bit(take_all_but_slash_, i);
    if (s.takes == step::kind::bracket) brackets_.push_back(i);
    if (s.takes != step::kind::literal) continue;
    if (literal_index_[s.literal] == 0) {
      literals_.resize(literals_.size() + words_, 0);
      literal_index_[s.literal] = static_cast<std::uint8_t>(literals_.size() / words_);
    }
    std::uint64_t* const takers = &literals_[(literal_index_[s.literal] - 1u) * words_];
    takers[i / 64] |= std::uint64_t{1} << (i % 64);
  }
}

bool wildcard_prefixes::bracket_takes_char(std::size_t step_index, unsigned char c) const {
  std::size_t p = steps_[step_index].bracket;
  return bracket_takes(pattern_, p, c, casefold_, true).value_or(false);
}

bool wildcard_prefixes::accepts(std::string_view text) const {
  thread_local std::vector<std::uint8_t> accepted;
  accepted_prefixes(text, accepted);
  return accepted.back() != 0;
}

void wildcard_prefixes::accepted_prefixes(std::string_view text, std::vector<std::uint8_t>& accepted) const {
  accepted.assign(text.size() + 1, 0);
  if (never_matches_) return;
  const std::size_t words = words_;
  const std::size_t match = steps_.size();
  // The steps reached after the characters read so far: those just entered, and runs of "*" that took the last
  // character and may take more.
  thread_local std::vector<std::uint64_t> entered;
  thread_local std::vector<std::uint64_t> staying;
  entered.assign(words, 0);
  staying.assign(words, 0);
  entered[0] = 1;
  for (std::size_t e = 0;; ++e) {
    // A run of "*" just entered may take nothing: the step after it is entered as well, and the one after "**/"
    // too (no directory). Until no step is added, for runs may follow one another.
    for (bool grew = true; grew;) {
      grew = false;
      std::uint64_t carry = 0;
      for (std::size_t w = 0; w < words; ++w) {
        const std::uint64_t stars = entered[w] & stars_[w];
        const std::uint64_t skips = entered[w] & skip_slash_too_[w];
        const std::uint64_t added = (stars << 1) | (skips << 2) | carry;
        carry = (stars >> 63) | (skips >> 62);
        if ((added & ~entered[w]) != 0) grew = true;
        entered[w] |= added;
      }
    }
    accepted[e] = static_cast<std::uint8_t>((entered[match / 64] >> (match % 64)) & 1);
    if (e == text.size()) return;
    unsigned char c = static_cast<unsigned char>(text[e]);
    if (casefold_ && c >= 'A' && c <= 'Z') c = static_cast<unsigned char>(c - 'A' + 'a');
    if (taken_by_.empty()) taken_by_.resize(256 * words);
    std::uint64_t* const takers = &taken_by_[c * words];
    if (!known_[c]) {
      known_[c] = true;
      const std::uint64_t* const literal =
          literal_index_[c] == 0 ? nullptr : &literals_[(literal_index_[c] - 1u) * words];
      for (std::size_t w = 0; w < words; ++w)
        takers[w] = take_any_[w] | (c == '/' ? 0 : take_all_but_slash_[w]) | (literal ? literal[w] : 0);
      for (const std::size_t i : brackets_)
        if (bracket_takes_char(i, c)) takers[i / 64] |= std::uint64_t{1} << (i % 64);
    }
    // Each step that takes the character enters the next; a run of "*" also stays, to take more.
    std::uint64_t carry = 0;
    bool alive = false;
    for (std::size_t w = 0; w < words; ++w) {
      const std::uint64_t taking = (entered[w] | staying[w]) & takers[w];
      entered[w] = (taking << 1) | carry;
      carry = taking >> 63;
      staying[w] = taking & stars_[w];
      alive = alive || taking != 0;
    }
    if (!alive) return;
  }
}

std::size_t star_runs(std::string_view rule) {
  std::size_t runs = 0;
  for (std::size_t i = 0; i < rule.size(); ++i)
    if (rule[i] == '*' && (i == 0 || rule[i - 1] != '*')) ++runs;
  return runs;
}
}  // namespace lacuret
