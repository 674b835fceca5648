#pragma once
#include <chrono>
#include <filesystem>
#include <string>

#include "cloud/sync_config.hpp"

namespace lacuret::file_synchronization {
// Brings the library into synchronisation: the storage credential of the vault, the daemon started and waited
// for, the library found or created on the server, its interval set, the project made its local copy.
void start_folder_sync(const sync_config& config);

// Starts the synchronisation and waits until the client reports the library synchronized (0) or an error (-1),
// showing a spinner and the client's progress. There is no time limit: the client decides.
int start_folder_sync_and_log_until_complete(const std::filesystem::path& project, const std::string& library_name);

// The same wait without console output; only an error line on standard error.
int start_folder_sync_and_wait_until_complete(const std::filesystem::path& project, const std::string& library_name);

namespace detail {
// The waits of the synchronisation, settable by tests.
struct sync_timing {
  std::chrono::milliseconds daemon_backoff_base{250};  // doubled after each failed daemon check, six checks
  std::chrono::milliseconds status_poll{200};
};
sync_timing& timing();
}  // namespace detail
}  // namespace lacuret::file_synchronization
