#include "cloud/child_input.hpp"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <system_error>

namespace kuzo::cloud {
namespace {
// While it lives, a write into a pipe nobody reads fails with EPIPE on this thread instead of raising SIGPIPE:
// the signal is blocked here, and the one such a write left pending is taken back, so only the write learns that
// the child is gone.
class quiet_broken_pipes {
 public:
  quiet_broken_pipes() {
    ::sigemptyset(&broken_pipe_);
    ::sigaddset(&broken_pipe_, SIGPIPE);
    ::pthread_sigmask(SIG_BLOCK, &broken_pipe_, &previous_);
  }
  ~quiet_broken_pipes() {
    if (broken_) {
      const timespec at_once{0, 0};
      ::sigtimedwait(&broken_pipe_, nullptr, &at_once);
    }
    ::pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
  }
  quiet_broken_pipes(const quiet_broken_pipes&) = delete;
  quiet_broken_pipes& operator=(const quiet_broken_pipes&) = delete;

  // Writes all of data; false once the reader is gone or the write fails otherwise.
  bool write_all(int fd, const char* data, std::size_t size) {
    while (size > 0) {
      const ssize_t written = ::write(fd, data, size);
      if (written < 0) {
        if (errno == EINTR) continue;
        broken_ = broken_ || errno == EPIPE;
        return false;
      }
      data += written;
      size -= static_cast<std::size_t>(written);
    }
    return true;
  }

 private:
  sigset_t broken_pipe_;
  sigset_t previous_;
  bool broken_ = false;
};

// Copies from source into sink until the source ends, stop becomes readable or sink stops taking it.
void forward(int source, int sink, int stop, quiet_broken_pipes& writer) {
  char buffer[1 << 16];
  pollfd watched[2] = {{source, POLLIN, 0}, {stop, POLLIN, 0}};
  for (;;) {
    if (::poll(watched, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (watched[1].revents != 0 || (watched[0].revents & POLLNVAL) != 0) return;
    if (watched[0].revents == 0) continue;
    const ssize_t got = ::read(source, buffer, sizeof buffer);
    if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (got <= 0 || !writer.write_all(sink, buffer, static_cast<std::size_t>(got))) return;
  }
}
}  // namespace

boost::process::pipe private_input_pipe() {
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) throw std::system_error(errno, std::system_category(), "pipe2() failed");
  return boost::process::pipe(ends[0], ends[1]);
}

void write_and_close(boost::process::pipe& pipe, const std::string& text) {
  {
    quiet_broken_pipes writer;
    writer.write_all(pipe.native_sink(), text.data(), text.size());
  }
  pipe.close();
}

child_end_signal::child_end_signal() : fd_(::eventfd(0, EFD_CLOEXEC)) {
  if (fd_ < 0) throw std::system_error(errno, std::system_category(), "eventfd() failed");
}

child_end_signal::~child_end_signal() { ::close(fd_); }

void child_end_signal::raise() const {
  const std::uint64_t one = 1;
  while (::write(fd_, &one, sizeof one) < 0 && errno == EINTR) {
  }
}

input_feeder::input_feeder(std::shared_ptr<boost::process::pipe> pipe, std::string text, int forward_from)
    : thread_([this, pipe, text = std::move(text), forward_from] {
        {
          quiet_broken_pipes writer;
          if (writer.write_all(pipe->native_sink(), text.data(), text.size()) && forward_from >= 0)
            forward(forward_from, pipe->native_sink(), ended_.fd(), writer);
        }
        pipe->close();
      }) {}

void input_feeder::child_ended() {
  if (!thread_.joinable()) return;
  ended_.raise();
  thread_.join();
}
}  // namespace kuzo::cloud
