#pragma once
#include <functional>

namespace kuzo::cli {
using dispatcher_t = std::function<int(int, char**)>;

// The body of main: C locale, the program's own path, then the dispatcher on a pool of three threads
// sharing one I/O context, two of them free to handle SIGINT and SIGTERM meanwhile. Returns the
// dispatcher's result. The first SIGINT or SIGTERM ends the process with 128 + the signal's number (130, 143),
// a later one with 1.
int process_main(int argc, char** argv, const dispatcher_t& dispatcher);

// Called by a command that runs until the user stops it (a live session): from then on, the first SIGINT is its
// normal end and the process ends with 0. SIGTERM still fails it.
void ctrl_c_ends_the_session();
}  // namespace kuzo::cli
