#pragma once
#include <cstdint>
#include <functional>
#include <string>

namespace kuzo::accounts {
// An opened token-exchange point.
struct token_exchange_response_t {
  std::string uuid;
  std::string authorize_url;  // shown to the user
  std::string query_url;
};

// Five decimal digits the user compares in the browser: the first five digits of a random 32-bit draw,
// drawing again while it has fewer than five.
std::string generate_code();
std::string generate_code(const std::function<std::uint32_t()>& draw);

// "kuzo-cli-" and the stem of HOME, or the host name when HOME is unset or empty.
std::string get_username();
}  // namespace kuzo::accounts
