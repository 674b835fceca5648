#pragma once

namespace qeb {
// Ends the process with status after flushing the C++ and C standard streams, without running static
// destructors (other threads may still be using those objects). Only the first caller ends the process;
// a racing caller waits for it.
[[noreturn]] void end_process(int status);
}  // namespace qeb
