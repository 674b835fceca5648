#pragma once
#include <memory>
#include <string>

#include "api/build/DefaultApi.hpp"
#include "cloud/build_runner.hpp"
#include "online/accounts_client.hpp"
#include "qeb/memory.hpp"

namespace kuzo::build {
// The authenticated build-service client; it borrows the tokens of its accounts client and is told of
// every renewal by it.
class build_client : public qeb::memory::enable_shared_on_construct<build_client>,
                     public std::enable_shared_from_this<build_client> {
 public:
  explicit build_client(std::shared_ptr<accounts::accounts_client> accounts);
  build_client(std::shared_ptr<accounts::accounts_client> accounts, const std::string& base_url);
  build_client(const build_client&) = delete;
  build_client& operator=(const build_client&) = delete;

  // Registers the client as a listener of its accounts client.
  void on_construct();

  const std::string& base_url() const { return base_url_; }
  const std::shared_ptr<accounts::accounts_client>& accounts() const { return accounts_; }
  // The current stub; it stays usable after a renewal replaced it.
  std::shared_ptr<DefaultApi> api() const;

  // Asks for a build node (after renewing expired tokens) and waits for the answer.
  BuildRunnerResponse build_env_start(BuildRunnerRequest request);
  // Tells the service the node is still in use. A keep-alive gives up after a minute, so that ending a
  // job never waits on it for long.
  void keep_machine_alive(std::string machine_id);

 private:
  friend class kuzo::accounts::accounts_client;
  // Called by the accounts client's listener, under the accounts client's lock.
  void replace_api_locked(std::shared_ptr<DefaultApi> api) { api_ = std::move(api); }

  std::string base_url_;
  std::shared_ptr<accounts::accounts_client> accounts_;
  std::shared_ptr<DefaultApi> api_;
};
}  // namespace kuzo::build
