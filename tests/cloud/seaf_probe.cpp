// Drives the synchronisation client's operations for the end-to-end tests: seaf_probe VERB LIBRARY [PROJECT]
//   init | start (waits, bounded, until the daemon answers) | running | status | stop | kill
//   sync: the whole synchronisation, waited for silently (SEAF_PROBE_BACKOFF_MS shortens the daemon back-off)
//   remote-id: the server's id of the library, logging in as SEAF_PROBE_USER with SEAF_PROBE_PASSWORD at
//   SEAF_PROBE_SERVER
// The exit status is the operation's (0 or 1 for start and running, 3 for an error, whose text goes to standard
// error); status prints the library's state.
#include <chrono>
#include <cstdlib>
#include <iostream>
#include <string>
#include <thread>

#include "cloud/seaf_client.hpp"
#include "cloud/seaf_status.hpp"
#include "cloud/sync_config.hpp"
#include "online/folder_sync.hpp"

namespace fs_sync = lacuret::file_synchronization;

int main(int argc, char** argv) {
  if (argc < 3) {
    std::cerr << "usage: seaf_probe init|start|running|status|stop|kill|sync|remote-id LIBRARY [PROJECT]" << std::endl;
    return 2;
  }
  const std::string verb = argv[1];
  const auto config = fs_sync::create_sync_config(argc > 3 ? argv[3] : ".", argv[2]);
  try {
    if (verb == "init") return fs_sync::init_client(config);
    if (verb == "running") return fs_sync::seaf_daemon_is_running(config) ? 0 : 1;
    if (verb == "stop") return fs_sync::stop_client(config);
    if (verb == "kill") return fs_sync::kill_seafile(config);
    if (verb == "remote-id") {
      const auto variable = [](const char* name) { return std::string(std::getenv(name) ? std::getenv(name) : ""); };
      kuzo::auth_t storage{variable("SEAF_PROBE_USER"), variable("SEAF_PROBE_PASSWORD"),
                           variable("SEAF_PROBE_SERVER"), kuzo::endpoint_t::storage};
      std::cout << fs_sync::query_remote_library_id(storage, config) << std::endl;
      return 0;
    }
    if (verb == "status") {
      const auto status = fs_sync::get_status(config);
      std::cout << status.status << "|" << status.progress << std::endl;
      return 0;
    }
    if (verb == "sync") {
      if (const char* backoff = std::getenv("SEAF_PROBE_BACKOFF_MS"))
        fs_sync::detail::timing().daemon_backoff_base = std::chrono::milliseconds(std::atoi(backoff));
      return fs_sync::start_folder_sync_and_wait_until_complete(config.project_path, config.library_name) == 0 ? 0 : 1;
    }
    if (verb == "start") {
      fs_sync::start_client(config);
      for (int i = 0; i < 300; ++i) {  // hang detector: 30 s
        if (fs_sync::seaf_daemon_is_running(config)) return 0;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
      }
      return 1;
    }
  } catch (const std::exception& e) {
    std::cerr << e.what() << std::endl;
    return 3;
  }
  std::cerr << "unknown verb " << verb << std::endl;
  return 2;
}
