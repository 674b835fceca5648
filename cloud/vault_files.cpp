/*
 * Names the two files of the kuzo directory that hold the vault and its plain key, and rebuilds a
 * vault from such contents, without touching the disk itself.
 */
#include "cloud/vault_files.hpp"

#include "qeb/paths.hpp"

namespace lacuret {
namespace {
constexpr const char* stored_key_passphrase = "plumkit";
}  // namespace

std::filesystem::path get_vault_file() { return distro::get_kuzo_dir() / ".vault"; }
std::filesystem::path get_access_key_file() { return distro::get_kuzo_dir() / ".access_key"; }

kuzo::vault open_with_stored_key(const std::string& plain_key, const std::string& encrypted_vault) {
  kuzo::vault_access_key key(stored_key_passphrase);
  // Replaces the random data key made by the constructor; the vault keeps a copy, so this comes
  // first.
  key.set_raw_key(plain_key);
  return kuzo::vault(key, encrypted_vault);
}
}  // namespace lacuret
