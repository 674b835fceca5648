#include "app/process_main.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/signal_set.hpp>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <filesystem>
#include <iostream>
#include <mutex>
#include <thread>

#include "app/heap_setup.hpp"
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
// How often the first thread collects the orphans that have ended while the command runs.
constexpr std::chrono::milliseconds orphan_collection_period(200);

// Set by the signal itself, before the I/O context hears of it. A terminal's Ctrl-C reaches our children
// at the same moment, so the command may end on their deaths before the interrupt handler runs: its
// status must not be the one kuzo ends with.
std::atomic<bool> interrupted{false};
std::array<struct sigaction, NSIG> forwarded_actions{};
std::atomic<bool> ctrl_c_is_the_normal_end{false};

// What ends a command, its programs with it: Ctrl-C, a kill, the terminal hanging up, Ctrl-\. Left to the
// system, a hang-up or a quit would end kuzo at once and leave its build tools running on a folder no longer locked.
constexpr std::array<int, 4> ending_signals{SIGINT, SIGTERM, SIGHUP, SIGQUIT};

// A hang-up or a quit kuzo was started to ignore (under nohup, as a background job) stays ignored.
bool handled(int number) {
  if (number == SIGINT || number == SIGTERM) return true;
  struct sigaction installed {};
  return ::sigaction(number, nullptr, &installed) != 0 || (installed.sa_flags & SA_SIGINFO) != 0 ||
         installed.sa_handler != SIG_IGN;
}

void note_interrupt(int number, siginfo_t* info, void* context) {
  interrupted.store(true);
  const struct sigaction& next = forwarded_actions[static_cast<size_t>(number)];
  if ((next.sa_flags & SA_SIGINFO) != 0) {
    if (next.sa_sigaction != nullptr) next.sa_sigaction(number, info, context);
  } else if (next.sa_handler != SIG_DFL && next.sa_handler != SIG_IGN && next.sa_handler != nullptr) {
    next.sa_handler(number);
  }
}

// Noted, or sent and not yet handled by any thread.
bool interrupt_arrived() {
  if (interrupted.load()) return true;
  sigset_t pending;
  sigemptyset(&pending);
  if (::sigpending(&pending) != 0) return false;
  return std::any_of(ending_signals.begin(), ending_signals.end(),
                     [&](int number) { return sigismember(&pending, number) == 1; });
}

// A command that failed may have failed because its children died of the interrupt kuzo is about to handle. An
// interrupt sent to kuzo stays pending until a thread of kuzo takes it and at once runs the handler, which notes
// it: with none noted or pending, kuzo has no signal to report, whatever the status (2 is make's and grep's
// failure). A failure waits a moment for a handler already running.
bool ended_by_interrupt(int status) {
  if (interrupt_arrived()) return true;
  if (status == 0) return false;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(50);
  while (std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (interrupt_arrived()) return true;
  }
  return false;
}

// Runs in front of the handler the signal set installed, which still does the work.
void note_interrupts_first() {
  for (const int number : ending_signals) {
    if (!handled(number)) continue;
    struct sigaction installed {};
    if (::sigaction(number, nullptr, &installed) != 0) continue;
    forwarded_actions[static_cast<size_t>(number)] = installed;
    struct sigaction noting = installed;
    noting.sa_flags |= SA_SIGINFO;
    noting.sa_sigaction = note_interrupt;
    ::sigaction(number, &noting, nullptr);
  }
}

// A standard stream the program was started without is opened on /dev/null: otherwise the next file kuzo
// opens would take its number, and what is meant for the stream (the user's input handed to a node command,
// a child's output) would go to that file.
void open_missing_standard_streams() {
  for (const int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
    if (::fcntl(fd, F_GETFD) >= 0 || errno != EBADF) continue;
    const int opened = ::open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
    if (opened >= 0 && opened != fd) {
      ::dup2(opened, fd);
      ::close(opened);
    }
  }
}

// The running executable itself; started through PATH, argv[0] alone would not name it.
fs::path own_executable(const char* argv0) {
  std::error_code ec;
  fs::path self = fs::read_symlink("/proc/self/exe", ec);
  if (!ec && !self.empty()) return self;
  const fs::path invoked = argv0 != nullptr ? argv0 : "";
  if (invoked.is_absolute()) return invoked;
  return fs::current_path(ec) / invoked;
}

// Silenced before the line is written: what the command, its spinners and its guards write from now on, while
// its programs are ended, stays unsaid, so the handler has the last word.
void take_the_last_word(const std::string& line) {
  lacuret::log::reset_color();
  qeb::silence_standard_streams();
  qeb::write_console(line);
}

// The guards have run: the programs the command started are ended.
[[noreturn]] void end_children_and_exit(int status) {
  qeb::child_processes::end_descendants(children_grace);
  qeb::end_process(status);
}

// Read before the clean-up: a live session that the clean-up releases returns from its command at once.
int status_of_first_interrupt(int signal) {
  if (signal == SIGINT && ctrl_c_is_the_normal_end.load()) return 0;
  // The shell's convention for a program ended by a signal: `kuzo . && deploy` must not go on to deploy.
  return 128 + signal;
}

void exit_handler(boost::asio::signal_set& signals, const boost::system::error_code& error, int signal) {
  if (error) {
    lacuret::log::reset_color();
    qeb::end_process(1);
  }
  // Re-armed first, so that a second signal is handled even while the cleanup below hangs.
  signals.async_wait([&signals](const boost::system::error_code& e, int n) { exit_handler(signals, e, n); });

  static std::atomic<bool> first{true};
  namespace symbols = lacuret::console_symbols;
  if (first.exchange(false)) {
    const int status = status_of_first_interrupt(signal);
    take_the_last_word(std::string(symbols::line_prefix()) + symbols::gear() + " Aborted by user\n");
    qeb::scope_exit::global_app_guard().call_exit_guards(false);
    end_children_and_exit(status);
  }
  take_the_last_word(std::string(symbols::line_prefix()) + symbols::cross_mark() + " Forcefully exiting....\n");
  qeb::scope_exit::global_app_guard().call_exit_guards(true);
  end_children_and_exit(1);
}
}  // namespace

void ctrl_c_ends_the_session() { ctrl_c_is_the_normal_end.store(true); }

int process_main(int argc, char** argv, const dispatcher_t& dispatcher) {
  open_missing_standard_streams();
  set_up_heap();
  lacuret::set_locale();
  lacuret::start_directory();
  // The children of a build tool ended by an interrupt must stay reachable, so they can be ended too.
  qeb::child_processes::adopt_orphans();
  CURRENT_KUZO_BINARY = own_executable(argc > 0 ? argv[0] : nullptr);

  boost::asio::io_context context;
  boost::asio::signal_set signals(context);
  for (const int number : ending_signals)
    if (handled(number)) signals.add(number);
  signals.async_wait([&signals](const boost::system::error_code& e, int n) { exit_handler(signals, e, n); });
  note_interrupts_first();

  int status = 0;
  boost::asio::post(context, [&] {
    try {
      status = dispatcher(argc, argv);
    } catch (...) {
      status = report_current_exception();
    }
    // An interrupt under way ends the process itself, with its own status.
    if (!ended_by_interrupt(status)) context.stop();
  });

  std::mutex pool_mutex;
  std::condition_variable pool_ended;
  int running = 0;
  std::array<std::thread, 3> pool;
  for (auto& thread : pool) {
    ++running;
    thread = std::thread([&] {
      try {
        context.run();
      } catch (...) {
        report_current_exception();
        qeb::end_process(1);
      }
      {
        const std::lock_guard lock(pool_mutex);
        --running;
      }
      pool_ended.notify_all();
    });
  }
  // Adopted orphans become children of this thread, which starts no program itself: it collects those that
  // have ended while the command runs, so none of them stays a zombie however long the command lasts.
  {
    std::unique_lock lock(pool_mutex);
    while (!pool_ended.wait_for(lock, orphan_collection_period, [&] { return running == 0; })) {
      lock.unlock();
      qeb::child_processes::collect_ended_orphans();
      lock.lock();
    }
  }
  for (auto& thread : pool) thread.join();
  return status;
}
}  // namespace kuzo::cli
