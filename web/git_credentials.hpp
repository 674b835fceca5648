#pragma once
#include <optional>
#include <string>
#include <vector>

#include "web/github_types.hpp"

namespace lacuret {
// A git-host credential from the user's vault. An unset (or empty) endpoint means the public GitHub hosts; a set
// one names a GitHub Enterprise web root, whose API root is endpoint + "/api/v3".
struct auth_t : gh::auth {
  std::optional<std::string> endpoint;
};

// The git-host credentials of the local vault, in vault order; empty without a vault. Only reads.
std::vector<auth_t> load_authentication_data();

// The vault is read by a higher layer, which installs its reader here once at start; until then there are no
// credentials.
using authentication_data_source = std::vector<auth_t> (*)();
void set_authentication_data_source(authentication_data_source source);
}  // namespace lacuret
