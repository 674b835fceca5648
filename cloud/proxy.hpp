#pragma once
#include <optional>
#include <string>

namespace kuzo::accounts {
// The value of the first proxy variable that exists, among HTTPS_PROXY, http_proxy, https_proxy,
// HTTP_PROXY, ALL_PROXY and all_proxy, unchanged; an existing empty one ends the search with "".
std::optional<std::string> get_proxy_adress();
}  // namespace kuzo::accounts
