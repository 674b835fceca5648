/*
 * Blocks the calling thread, locates the executable's directory and lifts the soft open-file limit
 * through POSIX and Linux calls. maxFD and getMaxFD each do their work once, in a static
 * initializer, so maxFD has to run first for getMaxFD to report the raised limit.
 */
#include "third/watcher/system.hpp"

#include <sys/resource.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace efsw {
void System::sleep(unsigned long ms) {
  std::mutex mutex;
  std::condition_variable nobody_signals;
  std::unique_lock<std::mutex> lock(mutex);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  // Spurious wakeups just loop; the fixed deadline keeps them from lengthening the wait.
  while (nobody_signals.wait_until(lock, deadline) != std::cv_status::timeout) {
  }
}

std::string System::getProcessPath() {
  std::array<char, 4097> buffer{};
  const ssize_t length = ::readlink("/proc/self/exe", buffer.data(), buffer.size() - 1);
  if (length <= 0) return "./";
  // readlink writes no terminator, hence the explicit length. "/opt/app/tool" then yields
  // "/opt/app/", slash included.
  std::string path(buffer.data(), static_cast<std::size_t>(length));
  return path.substr(0, path.find_last_of('/') + 1);
}

void System::maxFD() {
  static const bool raised = [] {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
      limit.rlim_cur = limit.rlim_max;
      ::setrlimit(RLIMIT_NOFILE, &limit);
    }
    return true;
  }();
  (void)raised;
}

std::uint64_t System::getMaxFD() {
  static const std::uint64_t soft = [] {
    rlimit limit{};
    return ::getrlimit(RLIMIT_NOFILE, &limit) == 0 ? static_cast<std::uint64_t>(limit.rlim_cur) : 0;
  }();
  return soft;
}
}  // namespace efsw
