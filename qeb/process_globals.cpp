/*
 * Defines two process-wide variables, initially false and an empty path.
 */
#include "qeb/process_globals.hpp"

namespace lacuret {
std::atomic<bool> is_remote_build{false};
}

namespace kuzo::cli {
std::filesystem::path CURRENT_KUZO_BINARY;
}
