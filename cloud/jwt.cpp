/*
 * Reads the claims of a token without verifying it. decode_claims cuts out the payload, decodes
 * its Base64 and parses the JSON into the requested claims type, turning any standard exception on
 * the way into an input error that names the kind of token. The expiry test is separate and works
 * on the "exp" value alone.
 */
#include "cloud/jwt.hpp"

#include <chrono>
#include <stdexcept>

#include "qeb/input_error.hpp"
#include "qeb/json.hpp"

namespace kuzo::accounts {
namespace detail {
std::string token_payload(const std::string& token) {
  const auto first = token.find('.');
  const auto last = token.rfind('.');
  // Both "a.b" and "a.b.c" give "b". With four parts, "a.b.c.d" gives "b.c", whose dot the decoder
  // then rejects.
  std::string payload =
      first == last ? token.substr(first + 1) : token.substr(first + 1, last - first - 1);
  for (int dropped = 0; dropped < 2 && !payload.empty() && payload.back() == '='; ++dropped) payload.pop_back();
  return payload;
}

std::string decode_base64url(const std::string& text) {
  auto value_of = [&text](char c) -> unsigned {
    if (c >= 'A' && c <= 'Z') return static_cast<unsigned>(c - 'A');
    if (c >= 'a' && c <= 'z') return static_cast<unsigned>(c - 'a' + 26);
    if (c >= '0' && c <= '9') return static_cast<unsigned>(c - '0' + 52);
    if (c == '-' || c == '+') return 62;
    if (c == '_' || c == '/') return 63;
    throw std::runtime_error("The token payload is not base64 text: " + text);
  };
  const std::string::size_type length = text.size();
  // A single left-over character carries 6 bits, too few for a byte, so no valid text has this
  // length.
  if (length % 4 == 1) throw std::runtime_error("The token payload is not base64 text: " + text);
  std::string bytes;
  bytes.reserve(length * 3 / 4);
  unsigned buffer = 0;
  int bits = 0;
  for (std::string::size_type i = 0; i < length; ++i) {
    buffer = (buffer << 6) | value_of(text[i]);
    bits += 6;
    // At most 6 bits wait between rounds. For "TWE" (19, 22, 4) the count runs 6, 12, 10: "M"
    // comes out after the second character, "a" after the third, and the last 2 bits are dropped.
    if (bits >= 8) {
      bits -= 8;
      bytes.push_back(static_cast<char>((buffer >> bits) & 0xFF));
    }
  }
  return bytes;
}
}  // namespace detail

namespace {
template <class Claims>
Claims decode_claims(const std::string& token, const char* kind) {
  if (token.find('.') == std::string::npos) return Claims{};
  try {
    return qeb::json::from_json<Claims>(detail::decode_base64url(detail::token_payload(token)));
  } catch (const std::exception& error) {
    // The token came from the environment or a file: it is at fault, not the program.
    throw qeb::input_error(std::string("The ") + kind + " cannot be read: " + error.what());
  }
}
}  // namespace

jwt_access decode_token(const std::string& token) { return decode_claims<jwt_access>(token, "access token"); }
jwt_refresh decode_refresh_token(const std::string& token) {
  return decode_claims<jwt_refresh>(token, "refresh token");
}

bool is_expired(std::uint64_t exp, std::uint64_t now) { return now >= exp; }

bool is_expired(std::uint64_t exp) {
  // "exp" counts whole seconds since the Unix epoch, so the clock is cut down to the same unit.
  const auto now = std::chrono::duration_cast<std::chrono::seconds>(
      std::chrono::system_clock::now().time_since_epoch());
  return is_expired(exp, static_cast<std::uint64_t>(now.count()));
}
}  // namespace kuzo::accounts
