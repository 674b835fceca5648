#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "convention/ignore/wildcard_match.hpp"

namespace {
using lacuret::wildcard_pattern;
using lacuret::wildcard_prefixes;

// The automaton must accept a prefix of a path exactly when the matcher matches it, and a name as names are
// matched: accepting more would only cost matches, but accepting less would change answers. Patterns and texts are
// drawn from pieces that reach the matcher's turns: "**" beside "/" or not, escaped "/" and "*", brackets holding
// "/" or left open, case.
TEST(WildcardPrefixes, accept_the_prefixes_the_matcher_matches) {
  const std::vector<std::string> pieces{"a", "b", "A", "/", "/", "/", "*", "*", "**", "**/", "/**", "?", "[ab]",
                                        "[!a]", "[/]", "[!/]", "[a-c]", "[A-C]", "[[:upper:]]", "[[:alpha:]]", "\\/",
                                        "\\*", "\\A", "\\", "[", "]", ".", "-"};
  const std::vector<std::string> elements{"a", "b", "ab", "ba", "aab", "A", "aB", ".", "*", "[", "\\", "", "-"};
  std::mt19937 random(20261214);
  const auto pick = [&random](const std::vector<std::string>& from) { return from[random() % from.size()]; };
  std::vector<std::uint8_t> accepted;
  int matched = 0;
  for (int round = 0; round < 4000; ++round) {
    std::string pattern;
    for (auto length = 1 + random() % 8; length > 0; --length) pattern += pick(pieces);
    const wildcard_pattern matcher(pattern);
    std::vector<std::string> texts;
    for (int i = 0; i < 6; ++i) {
      std::string text = pick(elements);
      for (auto depth = random() % 5; depth > 0; --depth) text += "/" + pick(elements);
      texts.push_back(text);
    }
    for (const bool casefold : {false, true}) {
      const wildcard_prefixes automaton(pattern, casefold);
      for (const auto& text : texts) {
        automaton.accepted_prefixes(text, accepted);
        ASSERT_EQ(accepted.size(), text.size() + 1);
        for (std::size_t e = 0; e <= text.size(); ++e) {
          const std::string prefix = text.substr(0, e);
          const bool matches = matcher.matches(prefix, true, casefold);
          matched += matches ? 1 : 0;
          ASSERT_EQ(accepted[e] != 0, matches) << "[" << pattern << "] [" << prefix << "]"
                                               << (casefold ? " casefold" : "");
          // A name, matched without `pathname`, holds no "/".
          if (prefix.find('/') == std::string::npos) {
            ASSERT_EQ(accepted[e] != 0, matcher.matches(prefix, false, casefold))
                << "[" << pattern << "] [" << prefix << "] as a name";
          }
        }
      }
    }
  }
  // The draws must reach matches, not only texts that fail at once.
  EXPECT_GT(matched, 5000);
}
}  // namespace
