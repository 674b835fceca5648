/*
 * Runs the synchronisation procedures that a node receives. A full sync restores handed-over
 * credentials, signs in, transfers and stops the client again within one call. The livebuild pair
 * splits this: the start call leaves the client running and a separate stop call ends it.
 */
#include <iostream>

#include "cloud/seaf_client.hpp"
#include "console/log.hpp"
#include "console/symbols.hpp"
#include "online/authentication_agent.hpp"
#include "online/folder_sync.hpp"
#include "online/node_execution.hpp"
#include "qeb/scope_exit.hpp"

namespace kuzo::cli::remote_procedure {
namespace fs = std::filesystem;
namespace sync_client = lacuret::file_synchronization;

namespace {
// The path was written on another machine, so it is converted for this system before use.
fs::path localized(const std::string& foreign_path) {
  fs::path path = foreign_path;
  detail::canonicalize_or_os_localize_path(path);
  return path;
}

// Stops the client; kills its daemon when stopping fails. The kill's status then, else 0.
int stop_or_kill(const sync_client::sync_config& config) {
  if (sync_client::stop_client(config) == 0) return 0;
  return sync_client::kill_seafile(config);
}
}  // namespace

int sync(const sync_t& procedure) {
  const fs::path path = localized(procedure.foreign_path);
  authentication_agent agent;
  if (procedure.init_with) {
    // Has to come before connect(), which reads the tokens and the stored key that this writes.
    agent.consume_serialized_sync_init_data(*procedure.init_with);
    lacuret::log::info() << " " << lacuret::console_symbols::check_mark()
                         << " [sync init] Restored kuzo vault and credentials" << std::endl;
  }
  agent.connect();
  // Made from the same path and library name as the configuration that the transfer call builds
  // for itself, so the guard and the stop below act on the same synchronisation.
  const auto config = sync_client::create_sync_config(path, procedure.library_name);
  // No daemon of an aborted synchronisation may outlive this process.
  auto guard = qeb::memory::enable_shared_on_construct<qeb::scope_exit::scope_exit_guard>::make_shared(
      "remote_job_sync", [config] { stop_or_kill(config); }, [config] { sync_client::kill_seafile(config); });
  sync_client::start_folder_sync_and_log_until_complete(path, procedure.library_name);
  // Taken before the guard is released, so the caller gets the status of this stop and not that of
  // the guard's cleanup.
  const int status = sync_client::stop_client(config);
  guard.reset();
  return status;
}

int sync_for_livebuild_start(const sync_for_livebuild_start_t& procedure) {
  // There is no connect() here: the storage credential must already be available in this tool
  // home.
  return sync_client::start_folder_sync_and_log_until_complete(localized(procedure.foreign_path),
                                                               procedure.library_name);
}

int sync_for_livebuild_stop(const sync_for_livebuild_stop_t& procedure) {
  return stop_or_kill(sync_client::create_sync_config(localized(procedure.foreign_path), procedure.library_name));
}
}  // namespace kuzo::cli::remote_procedure
