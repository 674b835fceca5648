/*
 * Sends the requests that start a build node and keep it alive, renewing expired tokens before
 * each and blocking until the service answers.
 */
#include <chrono>
#include <memory>

#include "online/api_setup.hpp"
#include "online/build_client.hpp"

namespace kuzo::build {
namespace {
constexpr std::chrono::seconds keepalive_timeout{60};
}

BuildRunnerResponse build_client::build_env_start(BuildRunnerRequest request) {
  accounts_->refresh_tokens_when_expired();
  auto dto = std::make_shared<BuildRunnerRequestDto>();
  dto->setSshPublicKey(request.ssh_public_key);
  dto->setEnvironmentName(request.environment_name);
  dto->setEnvironmentZipHash(request.environment_zip_hash);
  dto->setEnvironmentZip(request.environment_zip);
  dto->setJobSize(request.job_size);
  // api() is called after the renewal so that it returns the stub made for the new token. get()
  // waits for the answer and rethrows a failed request.
  const auto answer = api()->start(dto).get();
  return BuildRunnerResponse{answer->getAddress(), answer->getPort(), answer->getStorageServer(),
                             answer->getMachineId()};
}

void build_client::keep_machine_alive(std::string machine_id) {
  // A renewal hung on another thread holds the keep-alive back no longer than its own request may take.
  accounts_->refresh_tokens_when_expired(keepalive_timeout);
  // The time-out belongs to a stub's configuration, so the short one needs a stub of its own; the
  // shared stub keeps its longer limit for node starts.
  const auto api = accounts::make_authenticated_cpprestsdk_api<build_client>(accounts_->tokens(), base_url_,
                                                                             keepalive_timeout);
  api->keepMachineAlive(std::move(machine_id)).get();
}
}  // namespace kuzo::build
