#include "qeb/end_process.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <iostream>

namespace qeb {
namespace {
// The original standard output once the streams are silenced.
std::atomic<int> console{STDOUT_FILENO};

void flush_standard_streams() {
  std::cout.flush();
  std::cerr.flush();
  // Only these two: flushing every FILE would wait for stdin's lock, held by a thread blocked reading it.
  std::fflush(stdout);
  std::fflush(stderr);
}
}  // namespace

void silence_standard_streams() {
  flush_standard_streams();
  const int saved = ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
  int unsilenced = STDOUT_FILENO;
  if (saved < 0 || !console.compare_exchange_strong(unsilenced, saved)) {
    if (saved >= 0) ::close(saved);
    return;
  }
  const int nowhere = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (nowhere < 0) return;
  ::dup2(nowhere, STDOUT_FILENO);
  ::dup2(nowhere, STDERR_FILENO);
  ::close(nowhere);
}

bool standard_streams_silenced() { return console.load() != STDOUT_FILENO; }

void write_console(const std::string& text) {
  flush_standard_streams();
  const int fd = console.load();
  for (size_t written = 0; written < text.size();) {
    const ssize_t n = ::write(fd, text.data() + written, text.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    written += static_cast<size_t>(n);
  }
}

void end_process(int status) {
  static std::atomic<bool> ending{false};
  if (ending.exchange(true)) {
    for (;;) ::pause();
  }
  flush_standard_streams();
  std::_Exit(status);
}
}  // namespace qeb
