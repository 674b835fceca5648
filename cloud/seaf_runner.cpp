/*
 * Starts child processes from an argument vector and hands back their exit status, their output or
 * both. The runners resolve the program with program_of, pass the remaining words through
 * arguments_of and end in status_of, which waits for the child. They differ in the streams: the
 * null device, a pipe read to its end, the program's own streams, or a secret fed in while both
 * outputs are gathered. No state is kept between calls.
 */
#include "cloud/seaf_runner.hpp"

#include <unistd.h>

#include <boost/asio/io_context.hpp>
#include <boost/process/args.hpp>
#include <boost/process/async.hpp>
#include <boost/process/child.hpp>
#include <boost/process/exe.hpp>
#include <boost/process/extend.hpp>
#include <boost/process/io.hpp>
#include <boost/process/pipe.hpp>
#include <future>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <thread>

#include "cloud/child_input.hpp"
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

// Needs at least one word, because the range starts one past the first.
command_words arguments_of(const command_words& command) { return command_words(command.begin() + 1, command.end()); }

int status_of(bp::child& child) {
  if (!child.valid()) return -1;
  child.wait();
  return child.exit_code();
}

// Blocks until end of file, which comes once no process holds the write end of the pipe any more.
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
  // Reading comes before waiting: a child that fills the pipe would block in its write and never
  // exit.
  std::string text = drain(out);
  status_of(child);
  return text;
}

int run_command_inheriting_streams(const command_words& command) {
  bp::child child(bp::exe = program_of(command), bp::args = arguments_of(command));
  return status_of(child);
}

secret_input_result run_command_with_secret_input(const command_words& command, const std::string& secret) {
  boost::asio::io_context context;
  std::future<std::string> out;
  std::future<std::string> err;
  // Shared with the feeder's lambda, so the pipe outlives whichever of the two lets go of it
  // first.
  auto input = std::make_shared<bp::pipe>(kuzo::cloud::private_input_pipe());
  bp::child child(bp::exe = program_of(command), bp::args = arguments_of(command), bp::std_in < *input,
                  bp::std_out > out, bp::std_err > err, context,
                  bp::extend::on_exec_setup = [](auto&) { ::setsid(); });
  // A thread of its own writes the line, so a child that is slow to read its input cannot hold up
  // the reading of its output. The secret "abc" arrives as "abc" and a line end; the jthread is
  // joined on return.
  std::jthread feeder([input, line = secret + "\n"] { kuzo::cloud::write_and_close(*input, line); });
  // Fills both futures: the asynchronous reads advance only while the context runs, so the get()
  // calls below would wait forever without it.
  context.run();
  secret_input_result result;
  result.status = status_of(child);
  result.out = out.get();
  result.err = err.get();
  return result;
}
}  // namespace lacuret::file_synchronization
