#pragma once
#include <filesystem>
#include <functional>
#include <string>
#include <sys/types.h>
#include <vector>

#include "cloud/path_root.hpp"
#include "cloud/remote_procedure.hpp"

// What the program does when it runs on a build node and receives a list of procedures.

namespace kuzo::cli {
// The node's form of a path of the client's machine: drive and separators follow the node's tool home.
std::string os_localized_working_dir(const std::filesystem::path& path);

namespace remote_procedure {
using dispatcher_t = std::function<int(int, char**)>;

int cancel_remote_procedure(const cancel_remote_procedure_t& procedure);
int sync(const sync_t& procedure);
int sync_for_livebuild_start(const sync_for_livebuild_start_t& procedure);
int sync_for_livebuild_stop(const sync_for_livebuild_stop_t& procedure);

// Carries out one procedure; "run" calls the dispatcher again with the program's own first word.
struct execute_remote_procedure {
  const std::string& program;
  const dispatcher_t& dispatcher;

  int operator()(const run_internal_t& procedure) const;
  int operator()(const cancel_remote_procedure_t& procedure) const { return cancel_remote_procedure(procedure); }
  int operator()(const sync_t& procedure) const { return sync(procedure); }
  int operator()(const sync_for_livebuild_start_t& procedure) const { return sync_for_livebuild_start(procedure); }
  int operator()(const sync_for_livebuild_stop_t& procedure) const { return sync_for_livebuild_stop(procedure); }
  int operator()(const localizedir_t& procedure) const;
  int operator()(const create_synchro_marker_t& procedure) const;
};

// Decodes text and runs its entries in order, each after exporting its environment; the first non-zero result,
// else 0. A list read from standard input is recorded for the cancel procedure while it runs.
int run_remote_procedures(const std::string& text, const std::string& program, const dispatcher_t& dispatcher,
                          bool text_from_standard_input = false);

// The longest list read from standard input: a list carries a few paths, words and tokens, and older clients
// sent it as one command-line word, which Linux bounds at 128 KiB.
inline constexpr std::size_t longest_procedure_text = std::size_t{1} << 20;

// The list's text from the first line of fd; nothing after that line is read. Raises qeb::input_error when the
// line is empty or longer than `longest` (then reading stops there).
std::string read_procedure_text(int fd, std::size_t longest = longest_procedure_text);

namespace detail {
// Makes an existing relative path absolute, then localises it.
void canonicalize_or_os_localize_path(std::filesystem::path& path);

// True when the command line (arguments joined by blanks) holds program, then "remote_procedure", then text,
// each literally and in that order.
bool runs_remote_procedure(const std::string& command_line, const std::string& program, const std::string& text);

// This process and every process above it.
std::vector<pid_t> self_and_ancestors();
}  // namespace detail
}  // namespace remote_procedure
}  // namespace kuzo::cli
