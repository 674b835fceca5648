#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "tests/support/scoped_env.hpp"
#include "tests/support/standin.hpp"
#include "tests/support/temp_dir.hpp"
#include "web/download.hpp"
#include "web/sha1.hpp"

namespace {
namespace fs = std::filesystem;

size_t count_lines(const fs::path& log) {
  std::ifstream in(log);
  size_t n = 0;
  for (std::string line; std::getline(in, line);) n += !line.empty();
  return n;
}

size_t occurrences(const std::string& text, const std::string& what) {
  size_t n = 0;
  // The search moves on by one character, not by the length of the match, so overlapping matches
  // count: "aa" occurs twice in "aaa".
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

class download : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(dir.path() / "www");
    std::ofstream(dir.path() / "www" / "t.bin", std::ios::binary) << body;
  }
  // The callbacks return references to members of this fixture, so the style must not be used
  // after the test object is gone.
  zzqt::download::style lines() {
    return {[this]() -> std::ostream& { return progress; }, [this]() -> std::ostream& { return retries; },
            "expected"};
  }
  // Lists whatever is in out/, under any name, so a partial download would show up too. The
  // iterator throws if out/ does not exist; the test has to create it first.
  std::vector<std::string> leftovers() {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir.path() / "out")) names.push_back(e.path().filename());
    return names;
  }

  // A proxy from the environment would come between to_file and the local server.
  kuzo_test::scoped_env no_proxy{"http_proxy", std::nullopt};
  kuzo_test::temp_dir dir;
  const std::string body = "archive bytes";
  // Computed from body, so it must stay declared after it: members are initialised in the order of
  // declaration.
  const std::string hash = sha1::to_hex(sha1::hash(body));
  std::ostringstream progress, retries;
  fs::path server = kuzo_test::standin_path("httpsrv.py");
};
}  // namespace

TEST_F(download, retries_five_times_then_succeeds) {
  // The listed statuses are served in turn, one for each request, so the sixth attempt is the
  // first to succeed.
  kuzo_test::standin s(server, dir.path() / "s.log",
                       {"--root", (dir.path() / "www").string(), "--route", "/t.bin=500,500,500,500,500,200"});
  // out/ does not exist yet, so success also requires to_file to create it.
  const fs::path file = dir.path() / "out" / "t.bin";
  zzqt::download::to_file(s.url() + "/t.bin", file, hash, true, std::nullopt, lines());
  s.stop();
  EXPECT_EQ(count_lines(s.log()), 6u);
  EXPECT_EQ(occurrences(progress.str(), "Downloading " + s.url() + "/t.bin as \"" + file.string() + "\"\n"), 6u);
  std::string expected;
  // The count in the message is what remains, from 5 down to 1. It says "error:0 OK" because the
  // transfer itself worked and only the status was 500.
  for (int n = 5; n >= 1; --n)
    expected += "[" + s.url() + "/t.bin]: Download error ( i.e. error:0 OK ), retrying " + std::to_string(n) +
                " times.\n";
  EXPECT_EQ(retries.str(), expected);
  std::ifstream in(file, std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), body);
}

TEST_F(download, transport_error_every_time_ends_with_the_status) {
  // Relies on nothing listening on this local port. The connection is refused, no answer arrives,
  // and the status therefore stays 0.
  const std::string url = "http://127.0.0.1:9/t.bin";
  try {
    zzqt::download::to_file(url, dir.path() / "out" / "t.bin", hash, true, std::nullopt, lines());
    FAIL() << "no exception";
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(std::string(e.what()),
              "[" + url + "]: Download error ( i.e. error:2 CONNECTION_FAILURE ). status code: 0\n");
  }
  EXPECT_EQ(occurrences(progress.str(), "Downloading "), 6u);
  EXPECT_EQ(occurrences(retries.str(), "retrying"), 5u);
  EXPECT_FALSE(fs::exists(dir.path() / "out" / "t.bin"));
}

TEST_F(download, body_never_matching_stores_nothing) {
  kuzo_test::standin s(server, dir.path() / "s.log", {"--root", (dir.path() / "www").string()});
  fs::create_directories(dir.path() / "out");
  // As long as a real SHA-1 in hex, so the mismatch lies in the value and not in the length.
  const std::string wrong(40, '0');
  try {
    zzqt::download::to_file(s.url() + "/t.bin", dir.path() / "out" / "V.zip", wrong, true, std::nullopt, lines());
    FAIL() << "no exception";
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(std::string(e.what()), "[" + s.url() + "/t.bin]: Download error ( i.e. expected hash : " + wrong +
                                         ", received : " + hash + " ), retrying 0 times.\n");
  }
  // Five and not six: the last mismatch is carried by the exception, with "retrying 0 times", and
  // is not written to the retry stream.
  EXPECT_EQ(occurrences(retries.str(), "expected hash : " + wrong), 5u);
  EXPECT_TRUE(leftovers().empty());
}

TEST_F(download, cache_is_reused_unless_its_hash_is_wrong) {
  kuzo_test::standin s(server, dir.path() / "s.log", {"--root", (dir.path() / "www").string()});
  const fs::path file = dir.path() / "out" / "t.bin";
  fs::create_directories(file.parent_path());
  std::ofstream(file) << "truncated";
  zzqt::download::to_file(s.url() + "/t.bin", file, hash, false, std::nullopt, lines());
  EXPECT_EQ(occurrences(progress.str(), "Downloading"), 0u);  // verify off: presence is enough
  zzqt::download::to_file(s.url() + "/t.bin", file, hash, true, std::nullopt, lines());
  zzqt::download::to_file(s.url() + "/t.bin", file, hash, true, std::nullopt, lines());
  s.stop();
  // Three calls cause one request. The first keeps the wrong file because verify is off, the
  // second finds the hash wrong and downloads, and the third finds it right.
  EXPECT_EQ(count_lines(s.log()), 1u);
  std::ifstream in(file, std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), body);
}

TEST_F(download, unverified_error_status_is_raised_after_the_budget) {
  kuzo_test::standin s(server, dir.path() / "s.log", {"--route", "/t.bin=404"});
  try {
    // With verify off there is no hash to reject the body, so the status alone must turn the
    // answer down. A 404 uses up all the attempts just as a 500 does.
    zzqt::download::to_file(s.url() + "/t.bin", dir.path() / "out" / "t.bin", "", false, std::nullopt, lines());
    FAIL() << "no exception";
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(std::string(e.what()), "[" + s.url() + "/t.bin]: Download error ( i.e. error:0 OK ). status code: 404\n");
  }
  s.stop();
  EXPECT_EQ(count_lines(s.log()), 6u);
}

TEST(download_quoting, quotes_and_ampersands_are_escaped) {
  // Both a quote and an ampersand get an ampersand in front of them. A space needs none, as the
  // outer quotes already hold it.
  EXPECT_EQ(zzqt::download::quoted("a\"b&c"), "\"a&\"b&&c\"");
  EXPECT_EQ(zzqt::download::quoted("/x y"), "\"/x y\"");
}
