/*
 * Keeps a session's access and refresh tokens current and hands out the service stub built from
 * them. A renewal checks expiry, asks the service for a token, stores it under mutex_ and then
 * runs the listeners, which rebuild each registered client's stub. Renewals are serialized by
 * renewal_mutex_, which is taken before mutex_. Pairing replaces both tokens at once and notifies
 * the same listeners.
 */
#include "online/accounts_client.hpp"

#include <stdexcept>
#include <thread>

#include "cloud/endpoint.hpp"
#include "cloud/jwt.hpp"
#include "online/api_setup.hpp"
#include "online/build_client.hpp"

namespace kuzo::accounts {
accounts_client::accounts_client(const session_auth_t& tokens) : accounts_client(tokens, get_endpoint()) {}

accounts_client::accounts_client(const session_auth_t& tokens, const std::string& base_url)
    : access_token_(tokens.access_token),
      refresh_token_(tokens.refresh_token),
      base_url_(base_url),
      api_(make_authenticated_cpprestsdk_api<accounts_client>(tokens, base_url)) {}

// shared_from_this() needs a shared_ptr that already owns the object, so this registration cannot
// move into the constructor.
void accounts_client::on_construct() { start_authentication_management_for(shared_from_this()); }

template <class Client>
void accounts_client::start_authentication_management_for(const std::shared_ptr<Client>& client) {
  // The listener holds the client weakly: this object also registers itself, and a shared_ptr
  // stored in its own listeners_ would keep it alive forever.
  std::weak_ptr<Client> weak = client;
  const std::string base_url = client->base_url();
  auto rebuild = [weak, base_url](const session_auth_t& tokens) {
    auto listening = weak.lock();
    if (!listening) return true;
    // The caller of the listener already holds mutex_, which is why the stub is swapped without
    // locking here.
    listening->replace_api_locked(make_authenticated_cpprestsdk_api<Client>(tokens, base_url));
    return false;
  };
  std::lock_guard lock(mutex_);
  listeners_[reinterpret_cast<std::uint64_t>(client.get())] = rebuild;
}

// The template's body is visible only in this source file, so each client type used elsewhere
// needs its own instantiation here.
template void accounts_client::start_authentication_management_for(const std::shared_ptr<accounts_client>&);
template void accounts_client::start_authentication_management_for(const std::shared_ptr<build::build_client>&);

session_auth_t accounts_client::tokens() const {
  // Both tokens are copied under one lock, so a caller cannot get a new token paired with one from
  // before a pairing.
  std::lock_guard lock(mutex_);
  return {access_token_, refresh_token_};
}

std::shared_ptr<DefaultApi> accounts_client::api() const {
  std::lock_guard lock(mutex_);
  return api_;
}

void accounts_client::call_listeners_locked() {
  // Reads the fields directly because tokens() would lock mutex_ a second time.
  const session_auth_t current{access_token_, refresh_token_};
  for (auto& [key, notify] : listeners_) notify(current);
}

void accounts_client::call_listeners() {
  std::lock_guard lock(mutex_);
  call_listeners_locked();
}

// Renewal ------------------------------------------------------------------------------------------------

session_auth_t accounts_client::refresh_tokens_when_expired(std::chrono::seconds wait) {
  std::unique_lock renewing(renewal_mutex_, std::defer_lock);
  if (!renewing.try_lock_for(wait)) return tokens();
  // The access token goes first: its renewal runs the listeners, so the refresh token request
  // below goes out through the rebuilt stub.
  renew_refresh_token_when_expired_renewing();
  renew_access_token_when_expired_renewing();
  return tokens();
}

void accounts_client::renew_refresh_token_when_expired() {
  std::lock_guard renewing(renewal_mutex_);
  renew_refresh_token_when_expired_renewing();
}

void accounts_client::renew_access_token_when_expired() {
  std::lock_guard renewing(renewal_mutex_);
  renew_access_token_when_expired_renewing();
}

session_auth_t accounts_client::refresh_access_token() {
  // Unlike the timed attempt in refresh_tokens_when_expired, this waits for a renewal in flight
  // without limit, then renews whatever the expiry says.
  std::lock_guard renewing(renewal_mutex_);
  refresh_access_token_renewing();
  return tokens();
}

session_auth_t accounts_client::refresh_refresh_token(const std::string& label, unsigned long validity_days) {
  std::lock_guard renewing(renewal_mutex_);
  refresh_refresh_token_renewing(label, validity_days);
  return tokens();
}

// Despite its name this renews the access token; callers know the two renewals by these names.
void accounts_client::renew_refresh_token_when_expired_renewing() {
  // Checked with renewal_mutex_ held: a thread that waited for another's renewal reads the new
  // token here and returns without a second request.
  if (!is_expired(decode_token(tokens().access_token).exp)) return;
  refresh_access_token_renewing();
  call_listeners();
}

// Despite its name this renews the refresh token.
void accounts_client::renew_access_token_when_expired_renewing() {
  if (!is_expired(decode_refresh_token(tokens().refresh_token).exp)) return;
  refresh_refresh_token_renewing("kuzo::accounts refresh", 180);
  call_listeners();
}

void accounts_client::refresh_access_token_renewing() {
  // Works on a copy so that mutex_ is free during the request and other threads can still read the
  // last good pair.
  const auto current = tokens();
  auto answer = api()->getRefresh("Bearer " + current.refresh_token, "Bearer " + current.access_token).get();
  // An answer without a token leaves the stored one in place.
  if (!answer || !answer->accessTokenIsSet()) return;
  std::lock_guard lock(mutex_);
  access_token_ = answer->getAccessToken();
}

void accounts_client::refresh_refresh_token_renewing(const std::string& label, unsigned long validity_days) {
  auto answer = api()->getAccountsRefreshTokensNew(label, static_cast<int>(validity_days)).get();
  if (!answer || !answer->refreshTokenIsSet()) return;
  std::lock_guard lock(mutex_);
  refresh_token_ = answer->getRefreshToken();
}

// Pairing ------------------------------------------------------------------------------------------------

token_exchange_response_t accounts_client::launch_token_exchange(const std::string& code) {
  // The UUID in the answer is what wait_for_token_exchange_authorized polls with.
  auto point = std::make_shared<Inline_object>();
  point->setMachine(get_username());
  point->setCode(code);
  auto answer = api()->postTokenExchangePoint(point).get();
  return {answer->getUUID(), answer->getAuthorizeUrl(), answer->getQueryUrl()};
}

session_auth_t accounts_client::wait_for_token_exchange_authorized(const std::string& uuid,
                                                                  std::chrono::milliseconds interval,
                                                                  std::chrono::milliseconds bound) {
  // A steady clock keeps the bound independent of changes to the system time.
  const auto deadline = std::chrono::steady_clock::now() + bound;
  const auto id = std::make_shared<std::string>(uuid);
  for (;;) {
    auto point = api()->getTokenExchangePoint(id).get();
    if (point->accessTokenIsSet() && point->refreshTokenIsSet()) {
      // One lock covers storing the pair and running the listeners, so no reader sees the new
      // tokens beside this client's old stub. Hence the _locked variant; call_listeners would lock
      // again.
      std::lock_guard lock(mutex_);
      access_token_ = point->getAccessToken();
      refresh_token_ = point->getRefreshToken();
      call_listeners_locked();
      return {access_token_, refresh_token_};
    }
    // Tested after the poll, so even a zero bound asks once. With an interval of 10 s and a bound
    // of 25 s, ignoring request time, polls fall at 0, 10, 20 and 30 s, and the last one throws.
    if (std::chrono::steady_clock::now() >= deadline)
      throw std::runtime_error("The pairing code was not authorized in time. Run `kuzo connect` again.");
    std::this_thread::sleep_for(interval);
  }
}

// Vault ----------------------------------------------------------------------------------------------------

vault_response_t accounts_client::get_user_vault() {
  refresh_tokens_when_expired();
  // api() is called after the renewal so that the request uses the stub the listeners may just
  // have replaced.
  for (const auto& vault : api()->getVaults().get()) {
    // Null entries and other vault types are passed over.
    if (!vault || vault->getVaultType() != "private") continue;
    return {vault->getVaultId(),     vault->getVaultName(),    vault->getVaultType(),
            vault->getVaultData(),   vault->getAccessKeyId(),  vault->getAccessGrants(),
            vault->getAccessKeyData(), vault->getVaultETag()};
  }
  return {};
}
}  // namespace kuzo::accounts
