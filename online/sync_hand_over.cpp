/*
 * Carries the sign-in state from one machine to another: one method packs the stored tokens and
 * the vault access key file into a single object, the other writes them to files under the
 * receiving machine's tool directory. Neither touches a member of the agent.
 */
#include "cloud/secret_files.hpp"
#include "cloud/session_tokens.hpp"
#include "cloud/vault_files.hpp"
#include "online/authentication_agent.hpp"
#include "qeb/file.hpp"
#include "qeb/paths.hpp"

namespace kuzo::cli {
serializable_sync_init_data authentication_agent::get_serialized_sync_init_data() {
  const auto tokens = accounts::get_existing_access_tokens_if_available(lacuret::distro::get_kuzo_dir());
  // Filled by position, so the order must follow the fields of the structure.
  return {qeb::file::to_string(lacuret::get_access_key_file().string()), tokens.access_token, tokens.refresh_token};
}

void authentication_agent::consume_serialized_sync_init_data(const serializable_sync_init_data& data) {
  const auto home = lacuret::distro::get_kuzo_dir();
  accounts::write_tokens_files(data.access_token, data.refresh_token, home);
  cloud::write_secret_file(home, lacuret::get_access_key_file().filename(), data.vault_access_key_data);
}
}  // namespace kuzo::cli
