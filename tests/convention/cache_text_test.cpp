#include "convention/base/cache_text.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace {
template <typename Number>
std::optional<Number> read_number(const std::string& text) {
  lacuret::cache_text_reader in(text);
  Number value{};
  if (!in.number(value, '\n') || !in.at_end()) return std::nullopt;
  return value;
}

// Numbers are read by hand, eight digits a step: every length around a step, the bounds of each type and one past
// them, and what is no number.
TEST(CacheText, NumbersReadBackAsWrittenAndAnythingElseIsRefused) {
  const std::uint64_t unsigned_cases[] = {0,
                                          7,
                                          12345678,
                                          123456789,
                                          1234567890123456,
                                          12345678901234567,
                                          1765750000123456789ULL,
                                          9999999999999999999ULL,
                                          std::numeric_limits<std::uint64_t>::max()};
  for (const auto value : unsigned_cases) {
    std::string text;
    lacuret::put_number(text, value);
    EXPECT_EQ(read_number<std::uint64_t>(text + "\n"), value) << text;
  }
  const std::int64_t signed_cases[] = {-1, -1765750000123456789LL, std::numeric_limits<std::int64_t>::min(),
                                       std::numeric_limits<std::int64_t>::max()};
  for (const auto value : signed_cases) {
    std::string text;
    lacuret::put_number(text, value);
    EXPECT_EQ(read_number<std::int64_t>(text + "\n"), value) << text;
  }
  EXPECT_EQ(read_number<std::uint64_t>("00000000000000000000042\n"), 42u);
  // Every length, read in steps of up to eight digits, whatever follows the number in the same step.
  const std::string digits = "98765432109876543210";
  for (std::size_t length = 1; length <= 20; ++length)
    for (const std::string after : {"\n", "\n1234567", "\n\xff\xff\xff\xff\xff\xff\xff"}) {
      const std::string text = digits.substr(0, length);
      const auto expected = length < 20 ? std::optional<std::uint64_t>(std::stoull(text)) : std::nullopt;
      const std::string whole = text + after;
      lacuret::cache_text_reader in(whole);
      std::uint64_t value = 0;
      EXPECT_EQ(in.number(value, '\n') ? std::optional<std::uint64_t>(value) : std::nullopt, expected) << text;
    }

  const std::vector<std::string> refused = {"18446744073709551616\n", "99999999999999999999\n",
                                            "184467440737095516150\n", "-5\n", "+5\n", "\n", "12a\n", "12", "",
                                            "1234567812345678"};
  for (const auto& text : refused) EXPECT_EQ(read_number<std::uint64_t>(text), std::nullopt) << text;
  EXPECT_EQ(read_number<std::int64_t>("9223372036854775808\n"), std::nullopt);
  EXPECT_EQ(read_number<std::int64_t>("-9223372036854775809\n"), std::nullopt);
  EXPECT_EQ(read_number<int>("2147483648\n"), std::nullopt);
  EXPECT_EQ(read_number<int>("-2147483648\n"), std::numeric_limits<int>::min());
  EXPECT_EQ(read_number<int>("-\n"), std::nullopt);
}

std::uint64_t digest_of(const std::vector<std::string>& pieces) {
  lacuret::text_digest digest;
  for (const auto& piece : pieces) digest.add(piece);
  return digest.value();
}

// The digest takes eight bytes a step, then the tail: one byte changed anywhere, in a whole word or in the tail, or
// a zero byte more, changes it; the same bytes give it again, however they are cut (callers that need to tell
// where a piece ends put a separator in).
TEST(CacheText, TheDigestTakesEveryByte) {
  const std::string text = "src/g12/f1234.hpp\n1 0 2\n\"f1234.hpp\"<vector>";
  const auto whole = digest_of({text});
  EXPECT_EQ(digest_of({text}), whole);
  for (std::size_t i = 0; i < text.size(); ++i)
    for (const unsigned char flip : {0x01, 0x80}) {
      auto changed = text;
      changed[i] = static_cast<char>(static_cast<unsigned char>(changed[i]) ^ flip);
      EXPECT_NE(digest_of({changed}), whole) << i;
      EXPECT_NE(digest_of({changed.substr(0, 5), changed.substr(5)}), digest_of({text.substr(0, 5), text.substr(5)}));
    }
  EXPECT_NE(digest_of({"a"}), digest_of({std::string("a\0", 2)}));
  EXPECT_NE(digest_of({""}), digest_of({std::string("\0", 1)}));
  EXPECT_EQ(digest_of({"ab", "c"}), digest_of({"a", "bc"}));
  EXPECT_NE(digest_of({"ab", std::string("\0", 1), "c"}), digest_of({"a", std::string("\0", 1), "bc"}));
}
}  // namespace
