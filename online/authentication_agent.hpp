#pragma once
#include <memory>
#include <string>

#include "cloud/sync_init_data.hpp"
#include "online/accounts_client.hpp"
#include "online/build_client.hpp"
#include "online/vault_response.hpp"

namespace kuzo::cli {
// The signed-in state of one command: empty until connect(), then both service clients.
class authentication_agent {
 public:
  authentication_agent() = default;
  authentication_agent(const authentication_agent&) = delete;
  authentication_agent& operator=(const authentication_agent&) = delete;
  ~authentication_agent();

  // Tokens from the environment or the tool home, renewed when expired (a renewed refresh token is written
  // back), device pairing when there are none or renewal left none, then the vault download and unlock.
  void connect();
  // Pairing code, authorisation address, wait for the user, token files, vault.
  void authorize_current_device();

  // Downloads the private vault and obtains its data key: KUZO_VAULT_PASSPHRASE, else the stored key
  // (checked against the vault), else the pass phrase typed at the prompt.
  void download_vault();
  void decrypt_and_store_vault(const accounts::vault_response_t& response);
  // Stores the data key and the vault when the pass phrase opens the key; false (after a "Wrong
  // passphrase: " line) when it does not.
  bool decrypt_and_store_plain_access_key_and_encrypted_vault(const std::string& passphrase,
                                                              const accounts::vault_response_t& response);
  void decrypt_and_store_vault_with_plain_access_key(const std::string& plain_key,
                                                     const accounts::vault_response_t& response);
  // Prompts with echo off until a pass phrase opens the key; raises when standard input ends.
  void ask_vault_passphrase(const accounts::vault_response_t& response);

  // The signed-in state for a build node: the token pair (environment, else token files) and the stored data key.
  serializable_sync_init_data get_serialized_sync_init_data();
  // Writes a handed-over state into this tool home (owner-only); the following connect() downloads the vault.
  void consume_serialized_sync_init_data(const serializable_sync_init_data& data);

  std::shared_ptr<accounts::accounts_client> accounts;
  std::shared_ptr<build::build_client> builder;

 private:
  void unlock_with_passphrase(const accounts::vault_response_t& response);
};
}  // namespace kuzo::cli
