#pragma once
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

// What the online commands do with the REST client. It lives in a module that the program carries inside itself and
// loads when a command first needs it, so that local commands never load the client and its libraries. Plain types
// only: the program itself needs none of the client's.
namespace kuzo::online {
// One remote build or remote run.
struct remote_job_request {
  std::string target;
  std::filesystem::path project;
  bool sync_build = false;
  bool upgrade_remote = false;
  unsigned long job_size = 1;
  bool live = false;
  // What the node's program receives.
  std::vector<std::string> words;
};

using dispatcher_t = std::function<int(int, char**)>;

struct services {
  // Signs this machine in: pairing or token renewal, then the vault.
  void (*connect)();
  // Signs in, obtains a build node and runs the words there; the node command's status.
  int (*run_remote_job)(const remote_job_request& request);
  // The build node's side: runs the procedures the command's last word holds, or the first line of standard input
  // when that word asks for it; the first non-zero result, else 0.
  int (*run_remote_procedures)(const std::string& word, const std::string& program, const dispatcher_t& dispatcher);
  // When the exception being handled is one of the client's (a service error, a service out of reach), prints it as
  // the dispatcher's last catch point does and returns true. Call it only inside a catch block.
  bool (*report_current_exception)();
};
}  // namespace kuzo::online

// The module's one entry point.
extern "C" const kuzo::online::services* kuzo_online_services();
