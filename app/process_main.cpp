#include "app/process_main.hpp"

#include <array>
#include <atomic>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/signal_set.hpp>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <iostream>
#include <malloc.h>
#include <thread>

#include "app/report.hpp"
#include "console/log.hpp"
#include "console/symbols.hpp"
#include "qeb/child_processes.hpp"
#include "qeb/end_process.hpp"
#include "qeb/env.hpp"
#include "qeb/paths.hpp"
#include "qeb/process_globals.hpp"
#include "qeb/scope_exit.hpp"

namespace kuzo::cli {
namespace {
namespace fs = std::filesystem;

// How long the programs we started get to end on their own before they are killed.
constexpr std::chrono::milliseconds children_grace(1000);

// The running executable itself; started through PATH, argv[0] alone would not name it.
fs::path own_executable(const char* argv0) {
  std::error_code ec;
  fs::path self = fs::read_symlink("/proc/self/exe", ec);
  if (!ec && !self.empty()) return self;
  const fs::path invoked = argv0 != nullptr ? argv0 : "";
  if (invoked.is_absolute()) return invoked;
  return fs::current_path(ec) / invoked;
}

// The guards have run: the programs the command started are ended, and what the command reports about
// them ending stays unsaid.
[[noreturn]] void end_children_and_exit(int status) {
  lacuret::log::reset_color();
  qeb::silence_standard_streams();
  qeb::child_processes::end_descendants(children_grace);
  qeb::end_process(status);
}

void exit_handler(boost::asio::signal_set& signals, const boost::system::error_code& error, int /*signal*/) {
  if (error) {
    lacuret::log::reset_color();
    qeb::end_process(1);
  }
  // Re-armed first, so that a second signal is handled even while the cleanup below hangs.
  signals.async_wait([&signals](const boost::system::error_code& e, int n) { exit_handler(signals, e, n); });

  static std::atomic<bool> first{true};
  namespace symbols = lacuret::console_symbols;
  if (first.exchange(false)) {
    qeb::write_console(std::string(symbols::line_prefix()) + symbols::gear() + " Aborted by user\n");
    qeb::scope_exit::global_app_guard().call_exit_guards(false);
    end_children_and_exit(0);
  }
  qeb::write_console(std::string(symbols::line_prefix()) + symbols::cross_mark() + " Forcefully exiting....\n");
  qeb::scope_exit::global_app_guard().call_exit_guards(true);
  end_children_and_exit(1);
}
}  // namespace

int process_main(int argc, char** argv, const dispatcher_t& dispatcher) {
  // Commands run on pool threads, whose heaps otherwise grow a page at a time: one mprotect, with a TLB
  // flush on every core running a thread of ours, for each 4 KiB a scan allocates.
  mallopt(M_TOP_PAD, 4 << 20);
  lacuret::set_locale();
  lacuret::start_directory();
  // The children of a build tool ended by an interrupt must stay reachable, so they can be ended too.
  qeb::child_processes::adopt_orphans();
  CURRENT_KUZO_BINARY = own_executable(argc > 0 ? argv[0] : nullptr);

  boost::asio::io_context context;
  boost::asio::signal_set signals(context, SIGINT, SIGTERM);
  signals.async_wait([&signals](const boost::system::error_code& e, int n) { exit_handler(signals, e, n); });

  int status = 0;
  boost::asio::post(context, [&] {
    try {
      status = dispatcher(argc, argv);
    } catch (...) {
      status = report_current_exception();
    }
    context.stop();
  });

  std::array<std::thread, 3> pool;
  for (auto& thread : pool)
    thread = std::thread([&context] {
      try {
        context.run();
      } catch (...) {
        report_current_exception();
        qeb::end_process(1);
      }
    });
  for (auto& thread : pool) thread.join();
  return status;
}
}  // namespace kuzo::cli
