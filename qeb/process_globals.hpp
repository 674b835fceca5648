#pragma once
#include <atomic>
#include <string>

namespace lacuret {
// True only on a build node, set by the remote-procedure command.
extern std::atomic<bool> is_remote_build;
}  // namespace lacuret

namespace kuzo::cli {
// The system-complete form of argv[0], set by main.
extern std::string CURRENT_KUZO_BINARY;
}  // namespace kuzo::cli
