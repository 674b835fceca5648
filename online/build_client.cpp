/*
 * Makes the build-service stub from the tokens of the accounts client and hands out the current
 * stub under that client's lock.
 */
#include "online/build_client.hpp"

#include "cloud/endpoint.hpp"
#include "online/api_setup.hpp"

namespace kuzo::build {
build_client::build_client(std::shared_ptr<accounts::accounts_client> accounts)
    : build_client(std::move(accounts), get_endpoint()) {}

build_client::build_client(std::shared_ptr<accounts::accounts_client> accounts, const std::string& base_url)
    : base_url_(base_url),
      accounts_(std::move(accounts)),
      api_(accounts::make_authenticated_cpprestsdk_api<build_client>(accounts_->tokens(), base_url)) {}

// shared_from_this() needs an owning shared pointer, which does not exist yet while the
// constructor runs.
void build_client::on_construct() { accounts_->start_authentication_management_for(shared_from_this()); }

std::shared_ptr<DefaultApi> build_client::api() const {
  // The same lock covers replace_api_locked(), so the pointer is never copied halfway through a
  // replacement.
  std::lock_guard lock(accounts_->mutex_);
  return api_;
}
}  // namespace kuzo::build
