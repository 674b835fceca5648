#pragma once
#include <string>

#include "qeb/fusion_members.hpp"

namespace kuzo::cli {
// The signed-in state handed to a build node: the plain data key of the vault and the two session tokens.
struct serializable_sync_init_data {
  std::string vault_access_key_data;
  std::string access_token;
  std::string refresh_token;
  bool operator==(const serializable_sync_init_data&) const = default;
};
}  // namespace kuzo::cli

BOOST_FUSION_ADAPT_STRUCT(kuzo::cli::serializable_sync_init_data, vault_access_key_data, access_token, refresh_token)
