#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "convention/ignore/wildcard_match.hpp"

namespace lacuret {
// Rules given one by one and answered exactly as libgit2's ignore matcher of the scratch repository answers them
// (its own rules ".", ".." and ".git" first; the last rule that matches a path decides, then the same for each
// directory above it), but with a wildcard matcher whose cost cannot explode; `ignore_case` as the repository's
// core.ignorecase says.
class ignore_rule_list {
 public:
  explicit ignore_rule_list(bool ignore_case = false);

  // Takes a rule text as libgit2 takes it: every line of it is a rule. A negation without wildcards that takes
  // back no earlier rule is dropped. `from_exclude_file`: a rule of the repository's exclude file, which decides
  // for a path or directory only where no rule given matches it.
  void add(std::string_view text, bool from_exclude_file = false);
  // Whether a path relative to the project is ignored. A path ending in "/" is a directory; any other is asked as
  // a file.
  bool is_ignored(std::string_view path) const;
  // Whether a rule given would hold libgit2's matcher up: one with three runs of "*" or more, which it may take
  // minutes to answer; a vertical tab or a form feed where a rule's pattern should start ("!\vx"), on which it
  // loops for ever; a negation with nothing left to match ("!\"), on which it crashes.
  bool beyond_libgit2() const { return beyond_libgit2_; }

 private:
  struct rule {
    wildcard_pattern pattern;
    bool negative = false;
    bool directory = false;  // written with a trailing "/": matches directories only
    bool full_path = false;  // holds a "/": matched against the whole path, not the last element
    bool has_wildcard = false;
    std::size_t star_runs = 0;
    bool crossing = false;  // holds a "**" that may stand for directories
    // For a rule whose "**" may stand for directories, and so may match any directory above a path, or whose
    // runs of "*" make a failing match cost the text's length times the rule's: the matcher is asked only where
    // this tells that the rule may match. Made on the first question that needs it: most runs ask none.
    mutable std::optional<wildcard_prefixes> prefixes;
  };
  // `index`: the rule's place in the rules given, then in the exclude file's.
  bool may_match(const rule& r, std::size_t index, std::string_view path, std::size_t end, std::string_view name,
                 std::vector<std::vector<std::uint8_t>>& accepted) const;
  bool matches(const rule& r, std::string_view path, std::string_view name) const;
  bool takes_back_a_rule(const rule& negation, const std::vector<rule>& list) const;
  bool same_text(std::string_view a, std::string_view b) const;

  std::vector<rule> rules_;
  std::vector<rule> excluded_;
  bool ignore_case_ = false;
  bool beyond_libgit2_ = false;
};
}  // namespace lacuret
