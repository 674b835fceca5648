#pragma once
#include <string>

namespace qeb {
// Ends the process with status after flushing the C++ and C standard streams, without running static
// destructors (other threads may still be using those objects). Only the first caller ends the process;
// a racing caller waits for it.
[[noreturn]] void end_process(int status);

// From here on, what any thread writes to standard output or error goes nowhere: the last words of an
// interrupted run are the interrupt handler's, not the reports of a command whose programs are being
// ended. Safe to call more than once.
void silence_standard_streams();

// Whether silence_standard_streams has been called.
bool standard_streams_silenced();

// Writes text to the original standard output, before or after silence_standard_streams.
void write_console(const std::string& text);
}  // namespace qeb
