#pragma once
#include <functional>

namespace kuzo::cli {
using dispatcher_t = std::function<int(int, char**)>;

// The body of main: C locale, the program's own path, then the dispatcher on a pool of three threads
// sharing one I/O context, two of them free to handle SIGINT and SIGTERM meanwhile. Returns the
// dispatcher's result; an interrupt ends the process (0 the first time, 1 afterwards).
int process_main(int argc, char** argv, const dispatcher_t& dispatcher);
}  // namespace kuzo::cli
