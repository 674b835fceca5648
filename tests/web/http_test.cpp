#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>

#include "tests/support/scoped_env.hpp"
#include "tests/support/standin.hpp"
#include "tests/support/temp_dir.hpp"
#include "web/base64.hpp"
#include "web/http.hpp"

namespace {
namespace fs = std::filesystem;

std::vector<nlohmann::json> requests(const fs::path& log) {
  std::vector<nlohmann::json> lines;
  std::ifstream in(log);
  for (std::string line; std::getline(in, line);)
    if (!line.empty()) lines.push_back(nlohmann::json::parse(line));
  return lines;
}

zzqt::Response get(const std::string& url, std::optional<zzqt::Authentication> auth = {},
                   zzqt::TransferLimits limits = {}) {
  zzqt::Response out;
  auto handler = zzqt::on_response = [&out](zzqt::Response&& r) { out = std::move(r); };
  if (auth)
    zzqt::GET(url, *auth, handler, limits);
  else
    zzqt::GET(handler, url, limits);
  return out;
}

void write(const fs::path& path, const std::string& content) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << content;
}

class http : public ::testing::Test {
 protected:
  kuzo_test::scoped_env no_proxy1{"http_proxy", std::nullopt};
  kuzo_test::scoped_env no_proxy2{"https_proxy", std::nullopt};
  kuzo_test::scoped_env no_proxy3{"ALL_PROXY", std::nullopt};
  kuzo_test::scoped_env no_proxy4{"all_proxy", std::nullopt};
  kuzo_test::scoped_env no_verbose{"VERBOSE", std::nullopt};
  kuzo_test::temp_dir dir;
  fs::path server = kuzo_test::standin_path("httpsrv.py");
};
}  // namespace

TEST_F(http, redirect_to_other_host_keeps_credentials_at_origin_and_last_headers_only) {
  write(dir.path() / "b" / "file", "payload");
  kuzo_test::standin b(server, dir.path() / "b.log", {"--root", (dir.path() / "b").string()});
  kuzo_test::standin a(server, dir.path() / "a.log", {"--route", "/file=redirect:" + b.url() + "/file"});

  const auto r = get(a.url() + "/file", zzqt::Authentication("user", "token"));
  EXPECT_EQ(r.status_code, 200);
  EXPECT_FALSE(r.error);
  EXPECT_EQ(r.text, "payload");
  EXPECT_EQ(r.url, a.url() + "/file");
  EXPECT_EQ(r.header.count("x-hop"), 0u);
  EXPECT_EQ(r.header.at("CONTENT-LENGTH"), "7");

  a.stop();
  b.stop();
  const auto at_a = requests(a.log());
  const auto at_b = requests(b.log());
  ASSERT_EQ(at_a.size(), 1u);
  ASSERT_EQ(at_b.size(), 1u);
  EXPECT_EQ(at_a[0]["headers"]["Authorization"], "Basic " + zzqt::util::encode64("user:token"));
  EXPECT_FALSE(at_b[0]["headers"].contains("Authorization"));
}

TEST_F(http, transport_failures_map_to_their_codes) {
  kuzo_test::standin closing(server, dir.path() / "c.log", {"--route", "/x=close"});
  kuzo_test::standin tls(server, dir.path() / "t.log", {"--tls"});
  kuzo_test::standin loop(server, dir.path() / "l.log", {"--route", "/loop=redirect:/loop"});

  const auto refused = get("http://127.0.0.1:9/x");
  EXPECT_EQ(zzqt::to_string(refused.error), "error:2 CONNECTION_FAILURE");
  EXPECT_EQ(refused.status_code, 0);

  EXPECT_EQ(zzqt::to_string(get(closing.url() + "/x").error), "error:3 EMPTY_RESPONSE");

  std::string https = tls.url();
  https.replace(0, 4, "https");
  EXPECT_EQ(zzqt::to_string(get(https + "/x").error), "error:12 SSL_REMOTE_CERTIFICATE_ERROR");

  EXPECT_EQ(zzqt::to_string(get(loop.url() + "/loop").error), "error:17 TOO_MANY_REDIRECTS");
  loop.stop();
  EXPECT_LE(requests(loop.log()).size(), 11u);

  EXPECT_EQ(zzqt::to_string(get("nonsense://x").error), "error:15 UNSUPPORTED_PROTOCOL");
}

TEST_F(http, stalled_transfer_times_out) {
  kuzo_test::standin stalling(server, dir.path() / "s.log", {"--route", "/s=stall"});
  zzqt::TransferLimits limits;
  limits.low_speed_time_seconds = 1;
  const auto r = get(stalling.url() + "/s", {}, limits);
  EXPECT_EQ(zzqt::to_string(r.error), "error:1 TIMEDOUT");
}

TEST_F(http, local_files_read_like_a_successful_download) {
  write(dir.path() / "f.bin", std::string("a\0b", 3));
  const auto r = get("file://" + (dir.path() / "f.bin").string());
  EXPECT_EQ(r.status_code, 200);
  EXPECT_FALSE(r.error);
  EXPECT_EQ(r.text, std::string("a\0b", 3));

  const auto missing = get("file://" + (dir.path() / "none").string());
  EXPECT_EQ(missing.status_code, 0);
  EXPECT_EQ(zzqt::to_string(missing.error), "error:5 INTERNAL_ERROR");
}

TEST_F(http, verbose_trace_masks_credentials) {
  kuzo_test::standin s(server, dir.path() / "v.log", {"--route", "/v=404"});
  kuzo_test::scoped_env verbose("VERBOSE", "");
  testing::internal::CaptureStderr();
  const auto r = get(s.url() + "/v", zzqt::Authentication("user", "secret-token"));
  const std::string trace = testing::internal::GetCapturedStderr();
  EXPECT_EQ(r.status_code, 404);
  EXPECT_NE(trace.find("> GET /v"), std::string::npos) << trace;
  EXPECT_NE(trace.find("Authorization:"), std::string::npos) << trace;
  EXPECT_EQ(trace.find(zzqt::util::encode64("user:secret-token")), std::string::npos) << trace;
  EXPECT_EQ(trace.find("secret-token"), std::string::npos);
}

TEST(http_headers, parse_keeps_last_response_and_merges_names_by_case) {
  struct row {
    std::string raw;
    std::map<std::string, std::string> expected;
  };
  const std::vector<row> rows = {
      {"HTTP/1.1 100 Continue\r\nX-Old: 1\r\n\r\nHTTP/1.1 200 OK\r\nA: b\r\n\r\n", {{"A", "b"}}},
      {"HTTP/1.1 302 Found\r\nLocation: /x\r\n\r\nHTTP/1.1 200 OK\r\nB: 2\r\n", {{"B", "2"}}},
      {"HTTP/1.1 200 OK\r\nX-Y: 1\r\nx-y: 2\r\n", {{"X-Y", "2"}}},
      {"HTTP/1.1 200 OK\r\nName:v\r\nEmpty: \r\nno colon here\r\nT:\t tab\r\n",
       {{"Name", "v"}, {"Empty", ""}, {"T", "tab"}}},
      {"Host: a:b:c\n", {{"Host", "a:b:c"}}},
  };
  for (const auto& r : rows) {
    const auto parsed = zzqt::util::parseHeader(r.raw);
    const std::map<std::string, std::string> plain(parsed.begin(), parsed.end());
    EXPECT_EQ(plain, r.expected) << r.raw;
  }
  EXPECT_EQ(zzqt::util::parseHeader("A: 1\r\n").at("a"), "1");
}

TEST(http_errors, names_and_split) {
  EXPECT_EQ(zzqt::to_string(zzqt::Error{}), "error:0 OK");
  EXPECT_EQ(zzqt::to_string(zzqt::Error{zzqt::ErrorCode::INVALID_URL_FORMAT}), "error:6 INVALID_URL_FORMAT");
  EXPECT_EQ(zzqt::to_string(zzqt::Error{zzqt::ErrorCode::UNKNOWN_ERROR}), "error:1000 UNKNOWN_ERROR");
  EXPECT_EQ(zzqt::util::split("a\tb\t", '\t'), (std::vector<std::string>{"a", "b"}));
  EXPECT_TRUE(zzqt::util::split("", '\t').empty());
  EXPECT_EQ(zzqt::util::split("\ta", '\t'), (std::vector<std::string>{"", "a"}));
}
