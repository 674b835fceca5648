#pragma once
#include <string>
#include <vector>

// Child processes of the synchronisation client. A command is its argument vector (program first, looked up on
// PATH); no shell and no splitting, so a path or a password with a blank stays one argument.
namespace lacuret::file_synchronization {
using command_words = std::vector<std::string>;

// The words joined by blanks, for debug lines.
std::string command_text(const command_words& command);

// Runs with every stream on the null device; returns the exit status (the signal number for a signalled child,
// -1 without a child). A program that cannot be started raises the process library's error.
int run_command_redir_stdout_debug_log(const command_words& command);

// Runs with standard error inherited and returns the whole standard output, read while the child runs.
std::string run_command_return_stdout(const command_words& command);

// Runs sharing the program's own standard streams; returns the exit status.
int run_command_inheriting_streams(const command_words& command);

// What a child handed a secret did: its exit status and both output streams, whole.
struct secret_input_result {
  int status = -1;
  std::string out;
  std::string err;
};

// Runs in a session of its own with the secret and a line end on its standard input. Without a controlling
// terminal a client that asks for a password reads it from there, so the secret never is a command-line word.
secret_input_result run_command_with_secret_input(const command_words& command, const std::string& secret);
}  // namespace lacuret::file_synchronization
