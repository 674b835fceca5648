#include "qeb/run_cmd.hpp"

#include <boost/process/args.hpp>
#include <boost/process/child.hpp>
#include <boost/process/exe.hpp>
#include <boost/process/io.hpp>
#include <boost/process/pipe.hpp>
#include <boost/process/start_dir.hpp>
#include <cstdio>
#include <iostream>
#include <iterator>
#include <stdexcept>

#include "console/log.hpp"
#include "console/spin_loader.hpp"
#include "console/symbols.hpp"
#include "console/termcolor.hpp"
#include "qeb/search_path.hpp"

namespace bp = boost::process;

namespace lacuret {
std::string command_text(const std::vector<std::string>& words) {
  std::string text;
  for (const auto& word : words) text += word + " ";
  return text;
}

int run_cmd(const std::vector<std::string>& words) {
  const auto bash = qeb::search_path::detail::search_path("bash", qeb::search_path::path_directories());
  bp::child child(bp::exe = bash.string(), bp::args = {"-c", command_text(words)}, bp::std_err > stderr,
                  bp::std_out > stdout, bp::std_in < stdin);
  if (child.id() <= 0) return -1;
  child.wait();
  return child.exit_code();
}

namespace detail {
void run_cmd_or_throw(const std::vector<std::string>& words, const std::filesystem::path& start_dir) {
  if (words.empty()) throw std::invalid_argument("run_cmd_or_throw needs a program");
  const bool verbose = log::verbosity > 1;
  std::ostream& spinner_stream = verbose ? log::nowhere_sink() : std::cout;
  spinner_stream << termcolor::reset << termcolor::yellow;
  cli_widgets::spin_loader spinner(spinner_stream);
  spinner.launch();
  auto failure_line = [&] {
    return std::string(console_symbols::cross_mark()) + " [err] " + command_text(words);
  };

  const std::vector<std::string> arguments(words.begin() + 1, words.end());
  const auto start = [&](auto&&... streams) {
    if (start_dir.empty()) return bp::child(bp::exe = words.front(), bp::args = arguments, streams...);
    return bp::child(bp::exe = words.front(), bp::args = arguments, bp::start_dir = start_dir.string(), streams...);
  };
  // Read on this thread, without an event loop: the loop's SIGCHLD handler writes into a pipe that its teardown
  // closes end by end, and a program that cannot start exits just as that teardown runs (SIGPIPE killed kuzo).
  bp::ipstream output;
  std::string captured;
  bp::child child;
  try {
    if (!verbose) {
      child = start(bp::std_out > output, bp::std_in < stdin);
    } else {
      std::cout << termcolor::reset << std::flush;
      child = start(bp::std_out > stdout, bp::std_err > stderr, bp::std_in < stdin);
    }
  } catch (...) {
    // A program that cannot start is a failure too: the line must not say "done."
    spinner.stop(failure_line(), true);
    throw;
  }
  if (!verbose) captured.assign(std::istreambuf_iterator<char>(output), std::istreambuf_iterator<char>());
  child.wait();
  if (child.exit_code() == 0) return;

  spinner.stop(failure_line(), true);
  if (!verbose) {
    log::reset_color();
    log::error() << captured << std::flush;
  }
  log::error() << "failed." << std::endl;
  throw command_failed(command_text(words));
}
}  // namespace detail
}  // namespace lacuret
