#include "tests/support/standin.hpp"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>

#include "tests/support/temp_dir.hpp"

namespace {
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
