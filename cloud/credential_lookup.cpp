#include "cloud/credential_lookup.hpp"

#include "cloud/vault_files.hpp"
#include "qeb/file.hpp"
#include "web/github_roots.hpp"

namespace lacuret {
namespace {
// The credentials of the stored vault; empty when there is none (an empty file counts as none).
std::vector<kuzo::auth_t> stored_credentials() {
  std::error_condition unreadable;
  const std::string content = qeb::file::to_string(get_vault_file().string(), unreadable);
  if (unreadable || content.empty()) return {};
  return open_with_stored_key(qeb::file::to_string(get_access_key_file().string()), content).get_auths();
}
}  // namespace

auth_t to_git_credential(const kuzo::auth_t& credential) {
  auth_t converted;
  converted.user = credential.user;
  converted.token = credential.pass;
  // Only the public web root itself means the public hosts: with a trailing "/" or a path it names another host.
  if (credential.endpoint != github_url) converted.endpoint = credential.endpoint;
  return converted;
}

std::vector<auth_t> load_vault_git_credentials() {
  std::vector<auth_t> found;
  for (const auto& credential : stored_credentials())
    if (credential.type == kuzo::endpoint_t::git) found.push_back(to_git_credential(credential));
  return found;
}

std::optional<kuzo::auth_t> load_storage_auth() {
  for (const auto& credential : stored_credentials())
    if (credential.type == kuzo::endpoint_t::storage) return credential;
  return std::nullopt;
}

void use_vault_credentials() { set_authentication_data_source(&load_vault_git_credentials); }
}  // namespace lacuret
