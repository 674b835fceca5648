#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include <boost/fusion/include/adapt_struct.hpp>

namespace kuzo::accounts {
// Claims of an access token; every one is required.
struct jwt_access {
  std::uint64_t iat = 0;
  std::uint64_t exp = 0;
  std::string aud;
  std::string iss;
  std::string sub;
  std::string nick;
  std::string email;
  std::vector<std::string> organizations;
  std::string grant;
};

// Claims of a refresh token; every one is required.
struct jwt_refresh {
  std::uint64_t iat = 0;
  std::uint64_t exp = 0;
  std::string aud;
  std::string iss;
  std::string sub;
  std::string grant;
  std::string nick;
  std::string jti;
};

// The claims of a token's payload; the signature is never checked. A token without a dot gives zero
// claims (and so counts as expired).
jwt_access decode_token(const std::string& token);
jwt_refresh decode_refresh_token(const std::string& token);

// A token is expired from the second of its "exp" on, without margin.
bool is_expired(std::uint64_t exp, std::uint64_t now);
bool is_expired(std::uint64_t exp);

namespace detail {
// The payload text of a token (after the only dot, or between the first and the last), without up to two
// trailing "=".
std::string token_payload(const std::string& token);
// Base64 without padding, in the URL-safe or the standard alphabet.
std::string decode_base64url(const std::string& text);
}  // namespace detail
}  // namespace kuzo::accounts

BOOST_FUSION_ADAPT_STRUCT(kuzo::accounts::jwt_access, iat, exp, aud, iss, sub, nick, email, organizations, grant)
BOOST_FUSION_ADAPT_STRUCT(kuzo::accounts::jwt_refresh, iat, exp, aud, iss, sub, grant, nick, jti)
