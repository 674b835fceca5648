#pragma once
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/standin.hpp"
#include "tests/support/temp_dir.hpp"

namespace kuzo_test {
// The accounts and build services stand-in (tests/standins/services.py), with its own state directory,
// stopped at scope end.
class services_standin {
 public:
  // Starts it with the given scenario (JSON text); with a certificate and its key it serves HTTPS.
  explicit services_standin(const std::string& scenario = "{}", const std::filesystem::path& cert = {},
                            const std::filesystem::path& key = {});

  std::string root() const { return scheme_ + "://127.0.0.1:" + std::to_string(process_->port()); }
  std::string accounts_url() const { return root() + "/api/accounts"; }
  std::string build_url() const { return root() + "/api/build"; }
  std::filesystem::path state() const { return dir_.path() / "state"; }

  // Replaces the scenario; the stand-in reads it again for every request.
  void scenario(const std::string& json) const;
  // The request log, one JSON object per line, oldest first.
  std::vector<std::string> requests() const;

 private:
  temp_dir dir_;
  std::string scheme_;
  std::unique_ptr<standin> process_;
};

// A token of tests/standins/jwt_mint.py: "access" or "refresh", expiring `exp_in` seconds from now.
std::string mint_token(const std::string& kind, long exp_in = 3600);
}  // namespace kuzo_test
