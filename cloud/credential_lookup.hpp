#pragma once
#include <optional>
#include <vector>

#include "cloud/vault.hpp"
#include "web/git_credentials.hpp"

// Credentials read out of the vault that the last connection stored in the tool home. Each call opens the stored
// vault afresh and writes nothing.
namespace lacuret {
// A vault entry as the dependency fetch wants it: no endpoint for GitHub's public web site, the entry's own
// endpoint (even an empty one) for any other host.
auth_t to_git_credential(const kuzo::auth_t& credential);

// Every git-host credential of the stored vault, in vault order; empty without a stored vault.
std::vector<auth_t> load_vault_git_credentials();

// The first storage credential of the stored vault; nothing without one or without a stored vault.
std::optional<kuzo::auth_t> load_storage_auth();

// Makes load_authentication_data() read the stored vault.
void use_vault_credentials();
}  // namespace lacuret
