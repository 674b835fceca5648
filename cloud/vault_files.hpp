#pragma once
#include <filesystem>

namespace lacuret {
// The vault data of the last download, byte for byte as received.
std::filesystem::path get_vault_file();
// The plain data key that opens it.
std::filesystem::path get_access_key_file();
}  // namespace lacuret
