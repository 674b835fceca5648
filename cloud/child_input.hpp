#pragma once
#include <boost/process/pipe.hpp>

#include <string>

// Standard input for a child that is handed a secret or a procedure list: the text travels through a pipe, so it
// never shows in a command line that every local user may read.
namespace kuzo::cloud {
// A pipe whose ends close on exec: children started meanwhile by other threads do not inherit the writing end,
// so the child it is given to sees the end of its input once the text is written.
boost::process::pipe private_input_pipe();

// Writes text into the pipe, then closes it. A child that ended without reading makes the write fail quietly:
// no SIGPIPE reaches the program.
void write_and_close(boost::process::pipe& pipe, const std::string& text);
}  // namespace kuzo::cloud
