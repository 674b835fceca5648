#pragma once
#include <string>

#include "cloud/sync_config.hpp"

namespace lacuret::file_synchronization {
// Sets the library's synchronisation interval to 1 in the client's repository database, once; an existing
// interval stays. A failure is reported on the error stream and survived.
void set_sync_interval(const sync_config& config, const std::string& library_id);
}  // namespace lacuret::file_synchronization
