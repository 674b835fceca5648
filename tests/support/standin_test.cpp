/*
 * Tests the helper-process class against real programs: a round trip over a socket, a program that
 * gives no port, and a test process that aborts. The last case forks a child that starts a helper
 * and aborts, then checks that the child's output pipe closes while the helper still answers.
 * Supporting functions exchange one line over TCP, search /proc and read a pipe to its end.
 */
#include "tests/support/standin.hpp"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "tests/support/temp_dir.hpp"

namespace {
// Sends one line on a new connection and returns the answer without its newline. A refused
// connection gives "connect failed", which is how a test sees that the server is gone.
std::string echo_once(int port, const std::string& line) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return "connect failed";
  }
  const std::string sent = line + "\n";
  EXPECT_EQ(::write(fd, sent.data(), sent.size()), static_cast<ssize_t>(sent.size()));
  std::string answer;
  char c = 0;
  while (::read(fd, &c, 1) == 1 && c != '\n') answer += c;
  ::close(fd);
  return answer;
}
}  // namespace

TEST(standin, starts_serves_logs_and_stops) {
  kuzo_test::temp_dir dir;
  kuzo_test::standin server(kuzo_test::standin_path("echo-server"), dir.path() / "log.jsonl");
  ASSERT_GT(server.port(), 0);
  EXPECT_EQ(echo_once(server.port(), "ping"), "ping");
  const int status = server.stop();
  // A normal exit with 0 shows that SIGTERM was handled; a process ended by a signal would make
  // WIFEXITED false.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  std::ifstream log(dir.path() / "log.jsonl");
  std::stringstream content;
  content << log.rdbuf();
  EXPECT_EQ(content.str(), "{\"line\": \"ping\"}\n");
  EXPECT_EQ(echo_once(server.port(), "again"), "connect failed");
}

TEST(standin, a_program_that_prints_no_port_is_an_error) {
  kuzo_test::temp_dir dir;
  EXPECT_THROW(kuzo_test::standin(kuzo_test::standin_path("recorder.py"), dir.path() / "log"), std::runtime_error);
}

namespace {
// The process whose command line holds text, found through /proc; -1 when there is none.
pid_t process_with_argument(const std::string& text) {
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string name = entry.path().filename();
    // Process directories have names of digits only; entries such as "self" are skipped.
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream in(entry.path() / "cmdline");
    // The arguments are separated by NUL bytes, which the string keeps, so text must lie within
    // one argument to be found.
    const std::string line((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (line.find(text) != std::string::npos) return std::stoi(name);
  }
  return -1;
}

// Everything written to fd until its last writer is gone; the bound only keeps a hang from lasting.
std::string read_until_closed(int fd, bool& closed) {
  std::string out;
  char buffer[4096];
  closed = false;
  while (true) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 60000) <= 0) return out;
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    // read returns 0 only when no process holds the write end any more. A timeout or a poll error
    // returns above with closed still false.
    if (n == 0) {
      closed = true;
      return out;
    }
    if (n > 0) out.append(buffer, static_cast<size_t>(n));
  }
}
}  // namespace

TEST(standin, a_test_that_aborts_leaves_its_output_closed_behind_it) {
  kuzo_test::temp_dir dir;
  const std::filesystem::path log = dir.path() / "aborted.jsonl";
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  const pid_t test = ::fork();
  if (test == 0) {
    // The test's output, as CTest gives it: one pipe for both streams.
    ::dup2(fds[1], STDOUT_FILENO);
    ::dup2(fds[1], STDERR_FILENO);
    ::close(fds[0]);
    ::close(fds[1]);
    kuzo_test::standin server(kuzo_test::standin_path("echo-server"), log);
    std::printf("%d\n", server.port());
    // stdout is a pipe here and so buffered, and abort need not flush it: without this the port
    // could be lost.
    std::fflush(stdout);
    std::abort();
  }
  ::close(fds[1]);
  bool closed = false;
  const std::string out = read_until_closed(fds[0], closed);
  ::close(fds[0]);
  int status = 0;
  ::waitpid(test, &status, 0);
  const pid_t orphan = process_with_argument(log.string());
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGABRT);
  EXPECT_TRUE(closed) << "the output stayed open after the test ended";
  // The stand-in still serves: the output closed although it outlived the test.
  EXPECT_EQ(echo_once(std::stoi(out), "still here"), "still here");
  // kill with -1 would signal every process this user may signal, so the test must stop here when
  // none was found.
  ASSERT_GT(orphan, 0);
  ::kill(orphan, SIGTERM);
}
