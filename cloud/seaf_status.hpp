#pragma once
#include <string>

#include "cloud/sync_config.hpp"

namespace lacuret::file_synchronization {
// One library's state as the client reports it.
struct seaf_status {
  std::string lib_name;  // always the configured name
  std::string status;    // the client's status word, or "unknown status" when it does not list the library
  std::string progress;  // possibly empty
};

// Reads the status command's output for one library; raises when its line has an unexpected format.
seaf_status read_status(const std::string& output, const std::string& library_name);

// Asks the client for the library's status.
seaf_status get_status(const sync_config& config);

// True when the client reports the library "synchronized"; every error counts as false.
bool is_synchronized(const sync_config& config);
}  // namespace lacuret::file_synchronization
