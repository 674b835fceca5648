#pragma once
#include <curl/curl.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <regex>
#include <string>
#include <vector>

#include "console/log.hpp"
#include "deps/repo_deps.hpp"
#include "tests/support/console_text.hpp"
#include "tests/support/scoped_env.hpp"
#include "tests/support/standin.hpp"
#include "tests/support/temp_dir.hpp"
#include "web/base64.hpp"

// A private tool home and GitHub stand-ins serving tests/fixtures/github.
namespace kuzo_test {
namespace fs = std::filesystem;

// KUZO_SOURCE_DIR must be set in the environment of the test run.
inline fs::path github_fixture() { return fs::path(std::getenv("KUZO_SOURCE_DIR")) / "tests" / "fixtures" / "github"; }

// A commit id of 40 equal characters, the length of a SHA-1 in hex: sha('3') is forty threes.
inline std::string sha(char c) { return std::string(40, c); }

inline std::string basic(const std::string& user, const std::string& token) {
  return "Basic " + zzqt::util::encode64(user + ":" + token);
}

// One running stand-in and the requests it logged.
class github_host {
 public:
  github_host(const fs::path& dir, const std::string& name)
      : server_(standin_path("github.py"), dir / (name + ".log"), {"--fixture", github_fixture().string()}) {}
  std::string url() const { return server_.url(); }
  // Reads the log anew on each call, one JSON object per line, so the result covers requests up to
  // now.
  std::vector<nlohmann::json> requests() const {
    std::vector<nlohmann::json> lines;
    std::ifstream in(server_.log());
    for (std::string line; std::getline(in, line);)
      if (!line.empty()) lines.push_back(nlohmann::json::parse(line));
    return lines;
  }
  // Keeps GET requests only, so the POST sent by move_ref is never counted as a download or
  // lookup.
  std::vector<std::string> paths() const {
    std::vector<std::string> out;
    for (const auto& r : requests())
      if (r["method"] == "GET") out.push_back(r["path"]);
    return out;
  }
  // Points a reference of a fixture repository at another commit.
  void move_ref(const std::string& repo, const std::string& ref, const std::string& commit) const {
    const std::string body = nlohmann::json{{"repo", repo}, {"ref", ref}, {"sha", commit}}.dump();
    const std::string address = url() + "/_control/ref";
    CURL* curl = curl_easy_init();
    curl_easy_setopt(curl, CURLOPT_URL, address.c_str());
    // libcurl keeps the pointer and does not copy the text, so body must live until the transfer
    // ends. Setting it also makes the request a POST.
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.c_str());
    curl_easy_setopt(curl, CURLOPT_NOPROXY, "*");
    // Discards the answer, which libcurl would otherwise print to standard output. Returning the
    // full size reports it as consumed; another value would fail the transfer. The plus turns the
    // lambda into the plain function pointer a variadic call needs.
    curl_easy_setopt(
        curl, CURLOPT_WRITEFUNCTION, +[](char*, size_t size, size_t count, void*) { return size * count; });
    const CURLcode code = curl_easy_perform(curl);
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    curl_easy_cleanup(curl);
    // A failed ASSERT returns at once, so the checks come after the cleanup.
    ASSERT_EQ(code, CURLE_OK);
    ASSERT_EQ(status, 200);
  }

 private:
  standin server_;
};

class github_world : public ::testing::Test {
 protected:
  scoped_env no_qvvk{"QVVK_HOME_DIR", std::nullopt};
  scoped_env no_proxy1{"http_proxy", std::nullopt};
  scoped_env no_proxy2{"ALL_PROXY", std::nullopt};
  temp_dir dir;
  // Must stay below dir, whose path it uses; members are initialized in the order they are
  // declared.
  scoped_env home{"KUZO_HOME_DIR", (dir.path() / "home").string()};
  github_host github{dir.path(), "github"};
  // The verbosity is global, so a test's change would otherwise carry over to the next test.
  int saved_verbosity = lacuret::log::verbosity;

  ~github_world() override { lacuret::log::verbosity = saved_verbosity; }

  fs::path tool_home() const { return dir.path() / "home"; }
};

inline lacuret::dep make_dep(const std::string& uri, const std::string& ref = "", const std::string& partial = "") {
  lacuret::dep d;
  d.uri = uri;
  d.config.ref = ref;
  d.partial_remote_uri = partial;
  return d;
}

// Standard output of a call (the spinner's frames and line rewrites removed) and the text of what it raised, if
// anything.
struct captured {
  std::string out;
  std::string error;
};
template <class F>
captured capture(F&& call) {
  captured result;
  testing::internal::CaptureStdout();
  try {
    call();
  } catch (const std::exception& e) {
    result.error = e.what();
  }
  // Carriage returns and the "erase to end of line" sequence are dropped, so tests compare plain
  // lines.
  result.out = std::regex_replace(without_spinner_frames(testing::internal::GetCapturedStdout()),
                                  std::regex("\r|\x1b\\[K"), "");
  return result;
}

// A file that cannot be opened reads as an empty string.
inline std::string read_file(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}
}  // namespace kuzo_test
