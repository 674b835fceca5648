/*
 * Copies a child's standard error to this program's on a background thread and keeps its last line
 * that is not blank. The thread waits on both the pipe and an end signal; once signalled, it reads
 * what is left without blocking. The line fields need no lock, because child_ended joins the
 * thread before reading them.
 */
#include "cloud/child_errors.hpp"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>

namespace kuzo::cloud {
namespace {
void show(const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t written = ::write(STDERR_FILENO, data, size);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return;
    data += written;
    size -= static_cast<std::size_t>(written);
  }
}

bool is_blank(const std::string& line) {
  return std::all_of(line.begin(), line.end(), [](unsigned char c) { return std::isspace(c) != 0; });
}
}  // namespace

error_echo::error_echo() : pipe_(std::make_shared<boost::process::pipe>(private_input_pipe())) {}

void error_echo::start() {
  thread_ = std::jthread([this] {
    const int source = pipe_->native_source();
    pollfd watched[2] = {{source, POLLIN, 0}, {ended_.fd(), POLLIN, 0}};
    bool draining = false;
    char buffer[4096];
    for (;;) {
      if (!draining) {
        if (::poll(watched, 2, -1) < 0) {
          if (errno == EINTR) continue;
          break;
        }
        if (watched[1].revents != 0) {
          // The child has ended: what it wrote is all in the pipe already; take it without waiting for more.
          draining = true;
          ::fcntl(source, F_SETFL, ::fcntl(source, F_GETFL) | O_NONBLOCK);
        } else if (watched[0].revents == 0) {
          continue;
        }
      }
      const ssize_t got = ::read(source, buffer, sizeof buffer);
      if (got < 0 && errno == EINTR) continue;
      // Zero means that no writer is left. While draining, an empty pipe fails with EAGAIN and
      // ends the loop here too.
      if (got <= 0) break;
      show(buffer, static_cast<std::size_t>(got));
      for (ssize_t i = 0; i < got; ++i) {
        if (buffer[i] != '\n') {
          partial_ += buffer[i];
          continue;
        }
        // A line may span several reads, so partial_ carries its start over to the next one.
        if (!is_blank(partial_)) last_line_ = partial_;
        partial_.clear();
      }
    }
    pipe_->close();
  });
}

std::string error_echo::child_ended() {
  // False if start never ran or an earlier call joined already, so the destructor may call this
  // again.
  if (thread_.joinable()) {
    ended_.raise();
    thread_.join();
  }
  // Text without a final line end counts as a line: "a\nb" gives "b", while "a\n " gives "a".
  std::string last = is_blank(partial_) ? last_line_ : partial_;
  while (!last.empty() && std::isspace(static_cast<unsigned char>(last.back()))) last.pop_back();
  return last;
}
}  // namespace kuzo::cloud
