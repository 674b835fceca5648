#pragma once
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "api/accounts/DefaultApi.hpp"
#include "cloud/pairing.hpp"
#include "cloud/session_tokens.hpp"
#include "online/vault_response.hpp"
#include "qeb/memory.hpp"

namespace kuzo::build {
class build_client;
}

namespace kuzo::accounts {
// The authenticated accounts-service client: owns the token pair, renews expired tokens and keeps every
// listening client's stub in step with the current access token.
//
// The remote build's threads may renew and call at once. One mutex guards the tokens, the listeners and the
// stubs, and is held only for moments: readers always get the last good tokens at once. Another one lets one
// renewal at a time talk to the service; a caller that wants to renew too waits for the renewal in flight
// (bounded by its own request's time-out) and then finds the tokens renewed. Listeners run under the first mutex,
// get the new tokens as argument and must never take it again.
class accounts_client : public qeb::memory::enable_shared_on_construct<accounts_client>,
                        public std::enable_shared_from_this<accounts_client> {
 public:
  using listener = std::function<bool(const session_auth_t&)>;

  explicit accounts_client(const session_auth_t& tokens);
  accounts_client(const session_auth_t& tokens, const std::string& base_url);
  accounts_client(const accounts_client&) = delete;
  accounts_client& operator=(const accounts_client&) = delete;

  // Registers the client as a listener of itself.
  void on_construct();

  // Makes `client` rebuild its stub from the new tokens after every renewal (replaces an earlier
  // registration of the same client).
  template <class Client>
  void start_authentication_management_for(const std::shared_ptr<Client>& client);

  // Renews what has expired (the access token first), then returns the current pair. While another thread's
  // renewal is in flight it waits for that one, at most `wait`, and then returns the last good pair.
  session_auth_t refresh_tokens_when_expired(std::chrono::seconds wait = std::chrono::seconds(3600));
  // Both renew when the access token (first) or the refresh token (second) has expired, then call the
  // listeners.
  void renew_refresh_token_when_expired();
  void renew_access_token_when_expired();
  session_auth_t refresh_access_token();
  session_auth_t refresh_refresh_token(const std::string& label, unsigned long validity_days);

  // Device pairing: opens a token-exchange point for the code, then polls it until the user has authorised
  // it (then the tokens become this client's and the listeners run) or `bound` has passed.
  token_exchange_response_t launch_token_exchange(const std::string& code);
  session_auth_t wait_for_token_exchange_authorized(const std::string& uuid,
                                                    std::chrono::milliseconds interval = std::chrono::seconds(10),
                                                    std::chrono::milliseconds bound = std::chrono::minutes(60));

  // The first vault of type "private" after renewing expired tokens, or eight empty texts.
  vault_response_t get_user_vault();

  session_auth_t tokens() const;
  const std::string& base_url() const { return base_url_; }
  // The current stub; it stays usable after a renewal replaced it.
  std::shared_ptr<DefaultApi> api() const;

 private:
  friend class kuzo::build::build_client;

  // These run with renewal_mutex_ held; they take mutex_ only around reading and storing the tokens.
  void renew_refresh_token_when_expired_renewing();
  void renew_access_token_when_expired_renewing();
  void refresh_access_token_renewing();
  void refresh_refresh_token_renewing(const std::string& label, unsigned long validity_days);
  void call_listeners_locked();
  void call_listeners();
  void replace_api_locked(std::shared_ptr<DefaultApi> api) { api_ = std::move(api); }

  std::timed_mutex renewal_mutex_;
  mutable std::mutex mutex_;
  std::string access_token_;
  std::string refresh_token_;
  std::string base_url_;
  std::shared_ptr<DefaultApi> api_;
  std::map<std::uint64_t, listener> listeners_;
};
}  // namespace kuzo::accounts
