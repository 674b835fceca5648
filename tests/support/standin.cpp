/*
 * Starts a helper program with posix_spawn, learns its port from the first line of its stdout, and
 * ends it again. The constructor blocks until the port is read, then leaves the pipe to a thread
 * that discards further output. stop() ends the process first, which lets that thread reach end of
 * file, and then joins it and closes the pipe. Standard error goes to a file that stop() copies to
 * std::cerr and removes.
 */
#include "tests/support/standin.hpp"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <iostream>
#include <poll.h>
#include <spawn.h>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace kuzo_test {
namespace {
// A hang detector, not a speed check: on a loaded machine python alone may take half a minute to start.
constexpr int start_timeout_ms = 120000;

// The deadline is fixed once and each poll gets only the time left, so neither signals nor slow
// output extend the wait. Reading byte by byte leaves everything after the newline for the drain
// thread.
std::string read_first_line(int fd) {
  std::string line;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(start_timeout_ms);
  char c = 0;
  while (true) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) throw std::runtime_error("stand-in printed no port in time");
    pollfd p{fd, POLLIN, 0};
    const int ready = ::poll(&p, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) continue;
    // A poll that timed out goes back to the deadline check, which throws.
    if (ready <= 0) continue;
    const ssize_t n = ::read(fd, &c, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) throw std::runtime_error("stand-in ended before printing its port: '" + line + "'");
    if (c == '\n') return line;
    line += c;
  }
}

// Returns true once the child is reaped, and also when waitpid fails with something other than
// EINTR, since waiting longer would not help then. False means the bound has passed and the child
// still runs.
bool wait_bounded(pid_t pid, int& status, std::chrono::milliseconds bound) {
  const auto deadline = std::chrono::steady_clock::now() + bound;
  while (std::chrono::steady_clock::now() < deadline) {
    const pid_t r = ::waitpid(pid, &status, WNOHANG);
    if (r == pid || (r < 0 && errno != EINTR)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}
}  // namespace

std::filesystem::path standin_path(const std::string& name) {
  const char* source = std::getenv("KUZO_SOURCE_DIR");
  if (source == nullptr || *source == '\0') throw std::runtime_error("KUZO_SOURCE_DIR is not set");
  return std::filesystem::path(source) / "tests" / "standins" / name;
}

standin::standin(const std::filesystem::path& program, const std::filesystem::path& log,
                 const std::vector<std::string>& args)
    : log_(log), errors_(log.string() + ".stderr") {
  int fds[2];
  // O_CLOEXEC keeps both pipe ends out of the new program. The dup2 copy on its stdout does not
  // inherit the flag and stays open.
  if (::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  std::vector<std::string> words{program.string(), "--log", log.string()};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  // Not the test's own stderr: a stand-in outliving a crashed test would hold CTest's pipe open.
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errors_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  const int rc = ::posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(fds[1]);
  out_ = fds[0];
  if (rc != 0) {
    ::close(out_);
    throw std::runtime_error("cannot start stand-in " + program.string());
  }
  try {
    std::string line = read_first_line(out_);
    // "PORT 8080" becomes "8080"; a bare number passes unchanged.
    if (line.rfind("PORT ", 0) == 0) line.erase(0, 5);
    std::size_t used = 0;
    port_ = std::stoi(line, &used);
    // stoi stops at the first non-digit: "80x" gives 80 with used at 2 of 3 characters, and is
    // rejected here.
    if (used != line.size() || port_ <= 0 || port_ > 65535) throw std::invalid_argument(line);
  } catch (const std::exception& e) {
    // The destructor does not run for an object whose constructor throws, so the process and pipe
    // are released here.
    stop();
    throw std::runtime_error("stand-in " + program.string() + " gave no port: " + e.what());
  }
  // Keep reading so a chatty stand-in never blocks on a full pipe.
  drain_ = std::thread([fd = out_] {
    char buffer[4096];
    while (true) {
      const ssize_t n = ::read(fd, buffer, sizeof buffer);
      if (n == 0 || (n < 0 && errno != EINTR)) return;
    }
  });
}

int standin::stop() {
  if (pid_ > 0) {
    ::kill(pid_, SIGTERM);
    if (!wait_bounded(pid_, status_, std::chrono::seconds(10))) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, &status_, 0);
    }
    pid_ = -1;
  }
  // Joined before the descriptor is closed, so the thread cannot read from a number that has been
  // reused.
  if (drain_.joinable()) drain_.join();
  if (out_ >= 0) {
    ::close(out_);
    out_ = -1;
  }
  // What the stand-in complained about still reaches the test's output.
  std::ifstream errors(errors_);
  // Inserting an empty buffer would set failbit on std::cerr and silence it, hence the peek. On
  // later calls the file is gone and peek gives eof as well.
  if (errors.peek() != std::ifstream::traits_type::eof()) std::cerr << errors.rdbuf();
  errors.close();
  std::error_code ignored;
  std::filesystem::remove(errors_, ignored);
  return status_;
}

standin::~standin() { stop(); }
}  // namespace kuzo_test
