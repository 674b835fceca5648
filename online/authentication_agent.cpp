/*
 * Signs the user in and leaves the vault key and the vault in the tool home. connect() builds both
 * service clients around the loaded token pair, then renews that pair or falls back to device
 * pairing; each successful route ends in download_vault(). The downloaded response is passed on
 * until one source of the key opens it. The pairing and vault steps use the accounts client held
 * by the agent, so connect() must have created it before they are called.
 */
#include "online/authentication_agent.hpp"

#include <cryptopp/default.h>
#include <unistd.h>

#include <cstdlib>
#include <iostream>
#include <stdexcept>

#include "cloud/console_streams.hpp"
#include "cloud/endpoint.hpp"
#include "cloud/jwt.hpp"
#include "cloud/secret_files.hpp"
#include "cloud/session_tokens.hpp"
#include "cloud/vault.hpp"
#include "cloud/vault_files.hpp"
#include "console/log.hpp"
#include "console/spin_loader.hpp"
#include "console/stdin_echo.hpp"
#include "console/termcolor.hpp"
#include "qeb/file.hpp"
#include "qeb/paths.hpp"
#include "qeb/scope_exit.hpp"

namespace kuzo::cli {
namespace {
// An unset variable and one set to an empty string both come back as "", which the callers take as
// no pass phrase given.
std::string vault_passphrase_from_env() {
  const char* value = std::getenv("KUZO_VAULT_PASSPHRASE");
  return value != nullptr ? value : "";
}
}  // namespace

// The build client holds its own shared pointer to the accounts client, so it is released first;
// the accounts client can then go with the second reset unless someone else still holds it.
authentication_agent::~authentication_agent() {
  builder.reset();
  accounts.reset();
}

void authentication_agent::connect() {
  const auto home = lacuret::distro::get_kuzo_dir();
  const auto loaded = accounts::get_existing_access_tokens_if_available(home);
  accounts = accounts::accounts_client::make_shared(loaded);
  builder = build::build_client::make_shared(accounts);

  if (loaded.access_token.empty()) {
    authorize_current_device();
    return;
  }
  // Decoded from the loaded token, because the renewal below can leave the client with an empty
  // one and the error line still has to name the account.
  const std::string nick = accounts::decode_token(loaded.access_token).nick;
  accounts->refresh_tokens_when_expired();
  const auto current = accounts->tokens();
  if (current.access_token.empty()) {
    lacuret::log::error() << "Connection for account " << nick << " is not valid anymore." << std::endl;
    authorize_current_device();  // writes the new pair itself
    return;
  }
  // Written before the vault step: a failed unlock must not lose a renewed refresh token. A renewed access
  // token alone is not written back.
  if (current.refresh_token != loaded.refresh_token)
    accounts::write_tokens_files(current.access_token, current.refresh_token, home);
  download_vault();
}

void authentication_agent::authorize_current_device() {
  const std::string code = accounts::generate_code();
  const auto point = accounts->launch_token_exchange(code);
  cloud::bold_info() << "kuzo needs your kuzonet account to work remotely, authorize this machine by visiting: "
                     << "\n\n"
                     << "\t " << point.authorize_url << "\n\n"
                     << std::endl;
  cloud::bold_info() << "\t Pairing code : " << code << "\n\n" << std::endl;

  cli_widgets::spin_loader spinner(cloud::spinner_stream());
  spinner.text = L"Waiting authorization";
  spinner.launch();
  const auto tokens = accounts->wait_for_token_exchange_authorized(point.uuid);
  // Saved before the vault step, so a failed download or unlock does not cost the user a second
  // pairing.
  accounts::write_tokens_files(tokens.access_token, tokens.refresh_token, lacuret::distro::get_kuzo_dir());
  spinner.stop("Connected.", false);
  download_vault();
}

void authentication_agent::download_vault() {
  accounts::vault_response_t response;
  {
    // The block ends this spinner before a pass phrase prompt can be written to the terminal.
    cli_widgets::spin_loader spinner(cloud::spinner_stream());
    spinner.text = L"Synchronizing user vault";
    spinner.launch();
    response = accounts->get_user_vault();
    spinner.stop("vault synchronized.", false);
  }
  decrypt_and_store_vault(response);
}

void authentication_agent::decrypt_and_store_vault(const accounts::vault_response_t& response) {
  const std::string passphrase = vault_passphrase_from_env();
  // The service no longer holds the credentials of the old vault: lookups must not serve them. An empty vault
  // file holds none.
  if (!response.exists())
    cloud::write_secret_file(lacuret::distro::get_kuzo_dir(), lacuret::get_vault_file().filename(), "");
  // A pass phrase from the environment is tried even when a stored key exists, and a wrong one
  // raises instead of falling back to that key or to the prompt.
  if (!passphrase.empty()) {
    if (!decrypt_and_store_plain_access_key_and_encrypted_vault(passphrase, response))
      throw std::runtime_error("The environment provided passphrase cannot decrypt the current vault");
    return;
  }
  // Nothing to unlock: prompting could never succeed.
  if (!response.exists()) {
    lacuret::log::info() << "No private vault is set up for this account." << std::endl;
    return;
  }
  if (!std::filesystem::exists(lacuret::get_access_key_file())) {
    ask_vault_passphrase(response);
    return;
  }
  decrypt_and_store_vault_with_plain_access_key(qeb::file::to_string(lacuret::get_access_key_file().string()),
                                                response);
}

bool authentication_agent::decrypt_and_store_plain_access_key_and_encrypted_vault(
    const std::string& passphrase, const accounts::vault_response_t& response) {
  const vault_access_key key(passphrase, response.access_key_data);
  std::string plain_key;
  try {
    // A wrong pass phrase shows up here as KeyBadErr and becomes false, which lets the prompt ask
    // again; other exceptions leave the method.
    plain_key = key.raw_key();
  } catch (const CryptoPP::KeyBadErr& error) {
    lacuret::log::error() << "Wrong passphrase: " << error.what() << std::endl;
    return false;
  }
  const auto home = lacuret::distro::get_kuzo_dir();
  // Both files are written only once the key has been recovered, so a wrong pass phrase leaves the
  // earlier pair in place. If the second write fails, a later run can test the new key against a
  // fresh download and store the vault then.
  cloud::write_secret_file(home, lacuret::get_access_key_file().filename(), plain_key);
  cloud::write_secret_file(home, lacuret::get_vault_file().filename(), response.vault_data);
  return true;
}

// get_auths() is called only for the decryption it forces: its result is dropped, and KeyBadErr
// means that the stored key does not fit. That case goes on to the pass phrase, while other
// exceptions reach the caller.
void authentication_agent::decrypt_and_store_vault_with_plain_access_key(const std::string& plain_key,
                                                                         const accounts::vault_response_t& response) {
  // The stored key is only worth keeping if it still opens the vault the service holds now.
  try {
    (void)lacuret::open_with_stored_key(plain_key, response.vault_data).get_auths();
  } catch (const CryptoPP::KeyBadErr& error) {
    lacuret::log::error() << "kuzo vault access key stored on initial connection isn't valid anymore: "
                          << error.what() << std::endl;
    unlock_with_passphrase(response);
    return;
  }
  // A vault file that cannot be read counts as different and is written again; an identical one is
  // left alone.
  std::error_condition unreadable;
  const std::string stored = qeb::file::to_string(lacuret::get_vault_file().string(), unreadable);
  if (!unreadable && stored == response.vault_data) return;
  cloud::write_secret_file(lacuret::distro::get_kuzo_dir(), lacuret::get_vault_file().filename(),
                           response.vault_data);
}

// On the way from decrypt_and_store_vault() the variable was already found empty, so that route
// ends at the prompt. A direct call to the public stored-key method can still find it set.
void authentication_agent::unlock_with_passphrase(const accounts::vault_response_t& response) {
  const std::string passphrase = vault_passphrase_from_env();
  if (passphrase.empty()) {
    ask_vault_passphrase(response);
    return;
  }
  if (!decrypt_and_store_plain_access_key_and_encrypted_vault(passphrase, response))
    throw std::runtime_error("The environment provided passphrase cannot decrypt the current vault");
}

void authentication_agent::ask_vault_passphrase(const accounts::vault_response_t& response) {
  {
    std::ostream& out = cloud::bold_info();
    out << "We need the passphrase for your vault.\n"
        << cloud::italic << "This will allow kuzo to use your granted repositories on " << accounts::get_endpoint()
        << termcolor::reset << std::endl;
  }
  // There is no limit on attempts, and an empty line is tried like any other pass phrase.
  for (;;) {
    cloud::bold_info() << "vault passphrase : " << std::flush;
    std::string line;
    bool read = false;
    {
      // Echo comes back at the end of this scope, or from the interrupt handler's cleanup pass.
      auto echo_back = qeb::scope_exit::scope_exit_guard::make_shared(
          "vault_passphrase_echo", [] { cli_widgets::set_stdin_echo(false); },
          [] { cli_widgets::set_stdin_echo(false); });
      // The guard already exists at this point, so an exception or interrupt while reading still
      // finds the cleanup registered.
      cli_widgets::set_stdin_echo(true);
      read = static_cast<bool>(std::getline(std::cin, line));
    }
    // The Enter key was not echoed: end the prompt line for the user.
    if (::isatty(STDIN_FILENO) && lacuret::log::verbosity > 0) std::cout << std::endl;
    // A last line without a newline still counts as read: input "abc" followed by end of file is
    // tried once, and only the next round raises if it was wrong.
    if (!read) throw std::runtime_error("No vault passphrase given: standard input is closed.");
    if (decrypt_and_store_plain_access_key_and_encrypted_vault(line, response)) return;
  }
}
}  // namespace kuzo::cli
