#pragma once
#include <filesystem>
#include <string>
#include <sys/types.h>
#include <thread>
#include <vector>

namespace kuzo_test {
// Path of a program under tests/standins (from KUZO_SOURCE_DIR).
std::filesystem::path standin_path(const std::string& name);

// A running serving stand-in: started with `--log <log> args...`, its port read from the first stdout
// line ("<n>" or "PORT <n>"), stopped with SIGTERM (then SIGKILL if it lingers) at scope end. Its standard
// error goes to `<log>.stderr`, copied to the test's own when it stops.
class standin {
 public:
  standin(const std::filesystem::path& program, const std::filesystem::path& log,
          const std::vector<std::string>& args = {});
  ~standin();
  standin(const standin&) = delete;
  standin& operator=(const standin&) = delete;

  int port() const { return port_; }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }
  const std::filesystem::path& log() const { return log_; }
  // Stops the stand-in and returns its wait status; later calls return the same status.
  int stop();

 private:
  pid_t pid_ = -1;
  int out_ = -1;
  int port_ = 0;
  int status_ = 0;
  std::filesystem::path log_;
  std::filesystem::path errors_;  // the stand-in's standard error
  std::thread drain_;
};
}  // namespace kuzo_test
