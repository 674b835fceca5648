#pragma once
#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "console/log.hpp"
#include "tests/support/captured_stdout.hpp"
#include "tests/support/scoped_env.hpp"
#include "tests/support/services_standin.hpp"
#include "tests/support/temp_dir.hpp"

namespace kuzo_test {
// A private tool home and no inherited tokens, pass phrase, proxies or home overrides.
class cloud_env {
 public:
  cloud_env() {
    for (const char* name : {"QVVK_HOME_DIR", "KUZO_ACCESS_TOKEN", "KUZO_REFRESH_TOKEN", "KUZO_VAULT_PASSPHRASE",
                             "HTTPS_PROXY", "http_proxy", "https_proxy", "HTTP_PROXY", "ALL_PROXY", "all_proxy"})
      vars_.push_back(std::make_unique<scoped_env>(name, std::nullopt));
    vars_.push_back(std::make_unique<scoped_env>("KUZO_HOME_DIR", home().string()));
    vars_.push_back(std::make_unique<scoped_env>("KUZO_ENDPOINT", "http://127.0.0.1:9"));
  }
  // Only the path is formed here; the constructor does not create the directory.
  std::filesystem::path home() const { return dir_.path() / "toolhome"; }
  void set(const std::string& name, std::optional<std::string> value) {
    vars_.push_back(std::make_unique<scoped_env>(name, std::move(value)));
  }

 private:
  // Declared before vars_ so that it exists when the constructor calls home(), and so that it is
  // destroyed after the variables that point into it.
  temp_dir dir_;
  std::vector<std::unique_ptr<scoped_env>> vars_;
};

// Feeds standard input from a text for the scope.
class fed_stdin {
 public:
  // The order of the members matters: text_ must be built before its buffer is handed to std::cin
  // in the initialiser of old_.
  explicit fed_stdin(const std::string& text) : text_(text), old_(std::cin.rdbuf(text_.rdbuf())) {}
  ~fed_stdin() {
    // Runs before text_ is destroyed; otherwise std::cin would keep a pointer to a dead buffer.
    std::cin.rdbuf(old_);
    std::cin.clear();
  }
  fed_stdin(const fed_stdin&) = delete;
  fed_stdin& operator=(const fed_stdin&) = delete;

 private:
  std::istringstream text_;
  std::streambuf* old_;
};

// An empty path selects every request. A line that is not JSON makes the parse throw.
inline std::vector<nlohmann::json> logged_requests(const services_standin& services, const std::string& path = "") {
  std::vector<nlohmann::json> result;
  for (const auto& line : services.requests()) {
    auto record = nlohmann::json::parse(line);
    if (path.empty() || record["path"] == path) result.push_back(record);
  }
  return result;
}

// The value of a logged request's header, or "" (names compared without case).
inline std::string header_of(const nlohmann::json& record, const std::string& name) {
  for (const auto& pair : record["headers"]) {
    std::string key = pair[0];
    // The sizes are compared first because std::equal reads as many characters from name as key
    // has.
    if (key.size() == name.size() &&
        std::equal(key.begin(), key.end(), name.begin(), [](char a, char b) { return std::tolower(a) == std::tolower(b); }))
      return pair[1];
  }
  return "";
}

// A file that cannot be opened gives "", the same as an empty one, so callers can poll for content
// without a check for existence.
inline std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}
}  // namespace kuzo_test
