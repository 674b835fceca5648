#include "cloud/child_input.hpp"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace kuzo::cloud {
boost::process::pipe private_input_pipe() {
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) throw std::system_error(errno, std::system_category(), "pipe2() failed");
  return boost::process::pipe(ends[0], ends[1]);
}

void write_and_close(boost::process::pipe& pipe, const std::string& text) {
  // A write into a pipe nobody reads raises SIGPIPE in the writing thread: blocked here, it stays pending and is
  // taken back below, so only this write learns that the child is gone.
  sigset_t broken_pipe;
  sigset_t previous;
  ::sigemptyset(&broken_pipe);
  ::sigaddset(&broken_pipe, SIGPIPE);
  ::pthread_sigmask(SIG_BLOCK, &broken_pipe, &previous);
  const char* next = text.data();
  std::size_t left = text.size();
  bool broken = false;
  while (left > 0) {
    const ssize_t written = ::write(pipe.native_sink(), next, left);
    if (written < 0) {
      if (errno == EINTR) continue;
      broken = errno == EPIPE;
      break;
    }
    next += written;
    left -= static_cast<std::size_t>(written);
  }
  if (broken) {
    const timespec at_once{0, 0};
    ::sigtimedwait(&broken_pipe, nullptr, &at_once);
  }
  ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  pipe.close();
}
}  // namespace kuzo::cloud
