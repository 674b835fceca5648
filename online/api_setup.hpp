#pragma once
#include <chrono>
#include <map>
#include <memory>
#include <string>

#include "api/accounts/ApiClient.hpp"
#include "api/accounts/ApiConfiguration.hpp"
#include "api/accounts/DefaultApi.hpp"
#include "api/build/ApiClient.hpp"
#include "api/build/ApiConfiguration.hpp"
#include "api/build/DefaultApi.hpp"
#include "cloud/proxy.hpp"
#include "cloud/session_tokens.hpp"

namespace kuzo::accounts {
class accounts_client;
}
namespace kuzo::build {
class build_client;
}

namespace kuzo {
// Which service stub, configuration and REST client belong to an authenticated client class.
template <class Client>
struct client_types;

template <>
struct client_types<accounts::accounts_client> {
  using api = accounts::DefaultApi;
  using configuration = accounts::ApiConfiguration;
  using client = accounts::ApiClient;
};

template <>
struct client_types<build::build_client> {
  using api = build::DefaultApi;
  using configuration = build::ApiConfiguration;
  using client = build::ApiClient;
};
}  // namespace kuzo

namespace kuzo::accounts {
// Base URL, a time-out (one hour unless given), certificate validation and the proxy of the environment. An
// empty proxy variable switches the proxy off; an invalid one raises web::uri_exception.
template <class Configuration>
void configure_api(const std::shared_ptr<Configuration>& configuration, const std::string& base_url,
                   std::chrono::seconds timeout = std::chrono::seconds(3600)) {
  configuration->setBaseUrl(base_url);
  web::http::client::http_client_config http;
  http.set_timeout(timeout);
  http.set_validate_certificates(true);
  if (auto proxy = get_proxy_adress(); proxy && !proxy->empty()) http.set_proxy(web::web_proxy(web::uri(*proxy)));
  configuration->setHttpConfig(http);
}

// A new stub whose every request carries "Authorization: Bearer <access token>". Stubs are replaced, never
// changed, so a request in flight keeps the one it started with.
template <class Client>
std::shared_ptr<typename client_types<Client>::api> make_authenticated_cpprestsdk_api(
    const session_auth_t& tokens, const std::string& base_url,
    std::chrono::seconds timeout = std::chrono::seconds(3600)) {
  using types = client_types<Client>;
  auto configuration = std::make_shared<typename types::configuration>();
  configure_api(configuration, base_url, timeout);
  configuration->setDefaultHeaders({{"Authorization", "Bearer " + tokens.access_token}});
  auto client = std::make_shared<typename types::client>(configuration);
  return std::make_shared<typename types::api>(client);
}
}  // namespace kuzo::accounts
