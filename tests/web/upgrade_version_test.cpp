/*
 * Checks how upgrd::version_t reads a tag: three numbers with dots between them, after an optional
 * v or V. A tag that doesn't fit gives 0, 0, 0, while text keeps the input in both cases.
 */
#include "web/upgrade_version.hpp"

#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

namespace {
TEST(UpgradeVersion, a_tag_reads_as_three_numbers_or_as_nothing) {
  struct version_case {
    std::string text;
    std::uint64_t major, minor, patch;
  };
  // A number too large for 64 bits stops at UINT64_MAX, and leading zeros don't mean octal: "08"
  // is 8.
  const std::vector<version_case> cases{
      {"v1.2.3", 1, 2, 3},
      {"V10.20.30-rc1", 10, 20, 30},
      {"0.0.31", 0, 0, 31},
      {"1.2.3.4", 1, 2, 3},
      {"1.2.3 with words", 1, 2, 3},
      {"007.08.9", 7, 8, 9},
      {"99999999999999999999999.1.2", UINT64_MAX, 1, 2},
      // Anything after the numbers, but not a line break: the tag is one line.
      {"1.2.3\n", 0, 0, 0},
      {"1.2.3-rc\r", 0, 0, 0},
      {"1.2", 0, 0, 0},
      {"1..2.3", 0, 0, 0},
      {"vv1.2.3", 0, 0, 0},
      {" 1.2.3", 0, 0, 0},
      {"x1.2.3", 0, 0, 0},
      {"1.2.x", 0, 0, 0},
      {"latest", 0, 0, 0},
      {"", 0, 0, 0},
  };
  for (const auto& c : cases) {
    const upgrd::version_t version(c.text);
    EXPECT_EQ(std::tie(version.major, version.minor, version.patch), std::tie(c.major, c.minor, c.patch))
        << "'" << c.text << "'";
    EXPECT_EQ(version.text, c.text);
  }
}
}  // namespace
