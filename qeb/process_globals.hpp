#pragma once
#include <atomic>
#include <filesystem>

namespace lacuret {
// True only on a build node, set by the remote-procedure command.
extern std::atomic<bool> is_remote_build;
}  // namespace lacuret

namespace kuzo::cli {
// The running executable (from /proc/self/exe, else the system-complete argv[0]), set by main.
extern std::filesystem::path CURRENT_KUZO_BINARY;
}  // namespace kuzo::cli
