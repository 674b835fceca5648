#pragma once
#include <string>

namespace kuzo::accounts {
// The user's private vault as the service describes it; every text is empty when there is none.
struct vault_response_t {
  std::string vault_id;
  std::string vault_name;
  std::string vault_type;
  std::string vault_data;  // the credential list, encrypted under the data key
  std::string access_key_id;
  std::string access_grants;
  std::string access_key_data;  // the data key, encrypted under the user's pass phrase
  std::string vault_etag;

  // A found vault always has the type "private".
  bool exists() const { return !vault_type.empty(); }
};
}  // namespace kuzo::accounts
