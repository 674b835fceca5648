#pragma once
#include <cstdint>
#include <string>

namespace kuzo::build {
// What the client asks of the build service for one job.
struct BuildRunnerRequest {
  std::string ssh_public_key;
  std::string environment_name;
  std::string environment_zip_hash;
  std::string environment_zip;
  std::string job_size;
};

// The build node handed out: where ssh reaches it and the id the keep-alive and known-hosts file use.
struct BuildRunnerResponse {
  std::string address;
  std::int64_t port = 0;
  std::string storage_server;
  std::string machine_id;
};

// Raises "The build service answered an unusable build node: ..." unless the address, port and machine id are
// safe to put on an ssh command line and into a file name: an address starting with "-" would be read as an
// option, a machine id like "../x" would name a file outside the ssh directory.
void check_build_node(const BuildRunnerResponse& node);
}  // namespace kuzo::build
