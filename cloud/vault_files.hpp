#pragma once
#include <filesystem>
#include <string>

#include "cloud/vault.hpp"

namespace lacuret {
// The vault data of the last download, byte for byte as received.
std::filesystem::path get_vault_file();
// The plain data key that opens it.
std::filesystem::path get_access_key_file();

// A vault opened with a stored plain data key, which is wrapped under a fixed pass phrase to serve as an access key.
kuzo::vault open_with_stored_key(const std::string& plain_key, const std::string& encrypted_vault);
}  // namespace lacuret
