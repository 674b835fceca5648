#include <gtest/gtest.h>

#include <stdexcept>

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
