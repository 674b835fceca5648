#include "cloud/vault_files.hpp"

#include "qeb/paths.hpp"

namespace lacuret {
std::filesystem::path get_vault_file() { return distro::get_kuzo_dir() / ".vault"; }
std::filesystem::path get_access_key_file() { return distro::get_kuzo_dir() / ".access_key"; }
}  // namespace lacuret
