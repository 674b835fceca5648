#pragma once
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

namespace lacuret {
// Runs the words as one shell text through the bash found on PATH, sharing this process's standard
// streams; returns the exit status, the signal number when a signal ended it, or -1 without a child.
int run_cmd(const std::vector<std::string>& words);

// Each word followed by one blank: the text shown for a command and carried by its failure.
std::string command_text(const std::vector<std::string>& words);

// A command that ran and ended with a non-zero status; the message is its command text.
class command_failed : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

namespace detail {
// An empty start directory: the child starts in this process's current directory.
void run_cmd_or_throw(const std::vector<std::string>& words, const std::filesystem::path& start_dir = {});
}

// Runs a program (a path) under the spinner; its standard output is collected unless the verbosity is
// above 1. On failure the collected output and "failed." are printed and `command_failed` carrying the
// command text is thrown.
template <class... Words>
void run_cmd_or_throw(const Words&... words) {
  detail::run_cmd_or_throw({std::string(words)...});
}

// The same, with the program started in start_dir.
template <class... Words>
void run_cmd_or_throw_in(const std::filesystem::path& start_dir, const Words&... words) {
  detail::run_cmd_or_throw({std::string(words)...}, start_dir);
}
}  // namespace lacuret
