/*
 * Reads the proxy setting from the environment on each call; with both set, http_proxy beats
 * https_proxy.
 */
#include "cloud/proxy.hpp"

#include <cstdlib>

namespace kuzo::accounts {
std::optional<std::string> get_proxy_adress() {
  for (const char* name : {"HTTPS_PROXY", "http_proxy", "https_proxy", "HTTP_PROXY", "ALL_PROXY", "all_proxy"})
    if (const char* value = std::getenv(name)) return std::string(value);
  return std::nullopt;
}
}  // namespace kuzo::accounts
