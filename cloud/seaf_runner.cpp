#include "cloud/seaf_runner.hpp"

#include <boost/process/args.hpp>
#include <boost/process/child.hpp>
#include <boost/process/exe.hpp>
#include <boost/process/io.hpp>
#include <boost/process/pipe.hpp>
#include <iterator>
#include <stdexcept>

#include "qeb/search_path.hpp"

namespace bp = boost::process;

namespace lacuret::file_synchronization {
namespace {
std::string program_of(const command_words& command) {
  if (command.empty()) throw std::invalid_argument("A command needs a program");
  const auto found = qeb::search_path::detail::search_path(command.front(), qeb::search_path::path_directories());
  // Unknown programs go to the process library as given, which reports them.
  return found.empty() ? command.front() : found.string();
}

command_words arguments_of(const command_words& command) { return command_words(command.begin() + 1, command.end()); }

int status_of(bp::child& child) {
  if (!child.valid()) return -1;
  child.wait();
  return child.exit_code();
}

std::string drain(bp::ipstream& out) {
  return std::string(std::istreambuf_iterator<char>(out), std::istreambuf_iterator<char>());
}
}  // namespace

std::string command_text(const command_words& command) {
  std::string text;
  for (const auto& word : command) text += (text.empty() ? "" : " ") + word;
  return text;
}

int run_command_redir_stdout_debug_log(const command_words& command) {
  bp::child child(bp::exe = program_of(command), bp::args = arguments_of(command), bp::std_in<bp::null,
                  bp::std_out> bp::null, bp::std_err > bp::null);
  return status_of(child);
}

std::string run_command_return_stdout(const command_words& command) {
  bp::ipstream out;
  bp::child child(bp::exe = program_of(command), bp::args = arguments_of(command), bp::std_in<bp::null,
                  bp::std_out> out);
  std::string text = drain(out);
  status_of(child);
  return text;
}

int run_command_inheriting_streams(const command_words& command) {
  bp::child child(bp::exe = program_of(command), bp::args = arguments_of(command));
  return status_of(child);
}

int run_command_capture_stdout(const command_words& command, std::string& output) {
  bp::ipstream out;
  bp::child child(bp::exe = program_of(command), bp::args = arguments_of(command), bp::std_in<bp::null,
                  bp::std_out> out, bp::std_err > bp::null);
  output = drain(out);
  return status_of(child);
}
}  // namespace lacuret::file_synchronization
