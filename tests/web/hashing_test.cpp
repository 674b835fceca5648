#include <gtest/gtest.h>

#include <boost/xpressive/xpressive.hpp>
#include <stdexcept>
#include <tuple>

#include "web/base64.hpp"
#include "web/sha1.hpp"
#include "web/url.hpp"

namespace {
TEST(Sha1, KnownVectors) {
  const std::vector<std::pair<std::string, std::string>> rows = {
      {"", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
      {"abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
      {std::string(1000000, 'a'), "34aa973cd4c4daa4f61eeb2bdbad27316534016f"},
      {std::string("\0\xff", 2), "aa3e5dcdd77b153f2e59bd0d8794fde33cb4e486"},
  };
  for (const auto& [input, hex] : rows) EXPECT_EQ(sha1::to_hex(sha1::hash(input)), hex) << input.size();
  const sha1::digest abc = sha1::hash("abc");
  EXPECT_EQ(abc[0], 0xa9993e36u);  // words are big-endian, first word first
  EXPECT_EQ(sha1::to_hex({1, 2, 3, 4, 0xffffffff}), "00000001000000020000000300000004ffffffff");
}

TEST(Base64, EncodesLikeBase64WithPaddingAndDecodesBack) {
  const std::vector<std::pair<std::string, std::string>> rows = {
      {"", ""},          {"a", "YQ=="},         {"ab", "YWI="},  {"abc", "YWJj"},
      {"abcd", "YWJjZA=="}, {"abcde", "YWJjZGU="}, {"\xff\xfe\xfd", "//79"},
      {std::string("\0\x80", 2), "AIA="},
  };
  for (const auto& [plain, encoded] : rows) {
    EXPECT_EQ(zzqt::util::encode64(plain), encoded) << encoded;
    EXPECT_EQ(zzqt::util::decode64(encoded), plain) << encoded;
  }
  std::string all;
  for (int i = 0; i < 256; ++i) all += static_cast<char>(i);
  EXPECT_EQ(zzqt::util::decode64(zzqt::util::encode64(all)), all);
  EXPECT_THROW(zzqt::util::decode64("YW*j"), std::runtime_error);
}

TEST(Url, ParseTable) {
  struct row {
    std::string text, scheme, host, port, path, query, fragment;
  };
  const std::vector<row> rows = {
      {"https://proxy:3128", "https", "proxy", "3128", "", "", ""},
      {"http://host/a/b?x=1#top", "http", "host", "80", "/a/b", "x=1", "top"},
      {"https://host", "https", "host", "443", "", "", ""},
      {"https://host/", "https", "host", "443", "/", "", ""},
      {"http://host?x=1", "http", "host?x=1", "80", "", "", ""},
      {"http://user:pass@proxy:3128", "http", "user", "pass@proxy:3128", "", "", ""},
      {"HTTPS://host", "", "", "", "", "", ""},
      {"http://a b/", "", "", "", "", "", ""},
      {"ftp://host/", "", "", "", "", "", ""},
      {"", "", "", "", "", "", ""},
  };
  for (const auto& r : rows) {
    const auto p = zzqt::util::parse_url(r.text);
    EXPECT_EQ(p.scheme, r.scheme) << r.text;
    EXPECT_EQ(p.host, r.host) << r.text;
    EXPECT_EQ(p.port, r.port) << r.text;
    EXPECT_EQ(p.path, r.path) << r.text;
    EXPECT_EQ(p.query, r.query) << r.text;
    EXPECT_EQ(p.fragment, r.fragment) << r.text;
  }
}
}  // namespace

namespace {
// The parts as the URL pattern the parser replaces reads them; no match gives no parts.
zzqt::util::url_parts parts_by_pattern(const std::string& text) {
  namespace xp = boost::xpressive;
  static const xp::sregex pattern =
      xp::sregex::compile("(http|https)://([^/ :]+):?([^/ ]*)(/?[^ #?]*)\\x3f?([^ #]*)#?([^ ]*)");
  zzqt::util::url_parts parts;
  xp::smatch match;
  if (!xp::regex_match(text, match, pattern)) return parts;
  parts = {match[1], match[2], match[3], match[4], match[5], match[6]};
  if (parts.port.empty()) parts.port = parts.scheme == "https" ? "443" : "80";
  return parts;
}
}  // namespace

// Every text of up to five separators and letters after each scheme is split as the pattern splits it.
TEST(Url, AgreesWithThePatternOnEveryShortText) {
  const std::string alphabet = "/:?# a";
  std::vector<std::string> tails = {""};
  for (std::size_t length = 0, begin = 0; length < 5; ++length) {
    const std::size_t end = tails.size();
    for (std::size_t i = begin; i < end; ++i)
      for (char c : alphabet) tails.push_back(tails[i] + c);
    begin = end;
  }
  for (const std::string scheme : {"http://", "https://", "http:/", "ftp://"})
    for (const auto& tail : tails) {
      const std::string text = scheme + tail;
      const auto expected = parts_by_pattern(text);
      const auto p = zzqt::util::parse_url(text);
      ASSERT_EQ(std::tie(p.scheme, p.host, p.port, p.path, p.query, p.fragment),
                std::tie(expected.scheme, expected.host, expected.port, expected.path, expected.query,
                         expected.fragment))
          << text;
    }
}

// Values the pattern needed minutes (or the whole stack) for come back at once.
TEST(Url, HostileValuesOfAHundredKilobytes) {
  const std::string colons = "http://h" + std::string(100000, ':') + " ";
  EXPECT_EQ(zzqt::util::parse_url(colons).host, "");
  std::string mixed = "https://h";
  while (mixed.size() < 100000) mixed += "/?#:";
  const auto p = zzqt::util::parse_url(mixed);
  EXPECT_EQ(std::tie(p.host, p.port, p.path, p.query), std::make_tuple("h", "443", "/", ""));
  EXPECT_EQ(p.fragment, mixed.substr(12));
}
