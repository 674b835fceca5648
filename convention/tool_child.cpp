/*
 * Runs an external program to its end and reports its exit status, either collecting its two
 * output streams as strings or letting them flow into this process's own.
 */
#include "convention/tool_child.hpp"

#include <boost/asio/io_context.hpp>
#include <boost/process/args.hpp>
#include <boost/process/async.hpp>
#include <boost/process/child.hpp>
#include <boost/process/exe.hpp>
#include <boost/process/io.hpp>
#include <boost/process/start_dir.hpp>
#include <cstdio>
#include <future>
#include <iostream>

#include "qeb/search_path.hpp"

namespace bp = boost::process;

namespace lacuret {
std::string program_on_path(const std::string& name) {
  const auto found = qeb::search_path::detail::search_path(name, qeb::search_path::path_directories());
  // A name that is not found comes back unchanged, never as an empty path.
  return found.empty() ? name : found.string();
}

child_outcome run_tool(const std::string& program, const std::vector<std::string>& args,
                       const std::filesystem::path& start_dir, bool capture) {
  child_outcome outcome;
  if (capture) {
    // No exit handler on this context: its child reaper would take the status before wait() sees it.
    boost::asio::io_context context;
    std::future<std::string> out;
    std::future<std::string> err;
    bp::child child(bp::exe = program, bp::args = args, bp::start_dir = start_dir.string(), bp::std_in.close(),
                    bp::std_out > out, bp::std_err > err, context);
    // Drains both pipes until they close, which also makes the two futures ready. Waiting first
    // could hang: a child blocked on a full pipe never exits.
    context.run();
    child.wait();
    outcome.status = child.exit_code();
    outcome.out = out.get();
    outcome.err = err.get();
    return outcome;
  }
  // The child writes to the same stdout, so text still buffered here would otherwise appear after
  // its output.
  std::cout.flush();
  std::fflush(stdout);
  bp::child child(bp::exe = program, bp::args = args, bp::start_dir = start_dir.string(), bp::std_in.close(),
                  bp::std_out > stdout, bp::std_err > stderr);
  child.wait();
  outcome.status = child.exit_code();
  return outcome;
}
}  // namespace lacuret
