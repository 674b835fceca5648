#include "qeb/file_lock.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <ostream>
#include <set>
#include <utility>

#include "console/log.hpp"
#include "qeb/input_error.hpp"

namespace qeb {
namespace fs = std::filesystem;

namespace detail {
int (*flock_call)(int fd, int operation) = ::flock;
}  // namespace detail

namespace {
// The files whose lock this thread holds, by device and inode: one file reached by two spellings is one lock.
thread_local std::set<std::pair<dev_t, ino_t>> held_on_this_thread;

bool unsupported(int error) { return error == ENOLCK || error == EINVAL || error == EOPNOTSUPP; }

[[noreturn]] void cannot_lock(const fs::path& path, const std::string& why) {
  throw input_error("Cannot lock " + path.string() + ": " + why);
}

[[noreturn]] void cannot_lock(const fs::path& path, int error) { cannot_lock(path, std::strerror(error)); }

// Going on unlocked is said once per folder: two kuzo at once there are no longer kept apart.
void tell_unlocked(const fs::path& path, int error) {
  static std::mutex mutex;
  static std::set<fs::path> told;
  const fs::path folder = path.has_parent_path() ? path.parent_path() : fs::path(".");
  {
    const std::lock_guard<std::mutex> guard(mutex);
    if (!told.insert(folder).second) return;
  }
  lacuret::log::info() << "Files in " << folder.string() << " cannot be locked (" << std::strerror(error)
              << "): going on without locks there" << std::endl;
}

[[noreturn]] void not_a_lock(const fs::path& path, const struct stat& status) {
  if (S_ISLNK(status.st_mode)) cannot_lock(path, "a symbolic link is there, not a regular file");
  if (S_ISDIR(status.st_mode)) cannot_lock(path, EISDIR);
  cannot_lock(path, "not a regular file");
}

// The lock file, open for reading and writing, with its status.
int open_lock_file(const fs::path& path, struct stat& status) {
  if (path.has_parent_path()) {
    std::error_code made;
    fs::create_directories(path.parent_path(), made);
    if (made) cannot_lock(path, made.message());
  }
  // Looked at before opening: opening a device may act on it.
  if (::lstat(path.c_str(), &status) == 0 && !S_ISREG(status.st_mode)) not_a_lock(path, status);
  // Non-blocking, should a FIFO have come since: it would wait for a writer.
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, 0600);
  if (fd < 0) {
    const int error = errno;
    if (::lstat(path.c_str(), &status) == 0 && !S_ISREG(status.st_mode)) not_a_lock(path, status);
    cannot_lock(path, error);
  }
  const int error = ::fstat(fd, &status) != 0 ? errno : 0;
  if (error == 0 && S_ISREG(status.st_mode)) return fd;
  ::close(fd);
  if (error != 0) cannot_lock(path, error);
  not_a_lock(path, status);
}
}  // namespace

file_lock::file_lock(const fs::path& path, const std::function<void()>& on_wait) {
  struct stat status {};
  const int fd = open_lock_file(path, status);
  if (held_on_this_thread.count({status.st_dev, status.st_ino}) != 0) {
    ::close(fd);
    return;
  }
  if (detail::flock_call(fd, LOCK_EX | LOCK_NB) != 0) {
    const int error = errno;
    if (error == EWOULDBLOCK) {
      try {
        if (on_wait) on_wait();
      } catch (...) {
        ::close(fd);
        throw;
      }
      int waited = 0;
      while ((waited = detail::flock_call(fd, LOCK_EX)) != 0 && errno == EINTR) {
      }
      if (waited != 0) {
        const int failed = errno;
        ::close(fd);
        cannot_lock(path, failed);
      }
    } else {
      ::close(fd);
      if (!unsupported(error)) cannot_lock(path, error);
      tell_unlocked(path, error);
      return;
    }
  }
  fd_ = fd;
  device_ = status.st_dev;
  inode_ = status.st_ino;
  held_on_this_thread.insert({device_, inode_});
}

file_lock::file_lock(file_lock&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), device_(other.device_), inode_(other.inode_) {}

file_lock::~file_lock() {
  if (fd_ < 0) return;
  held_on_this_thread.erase({device_, inode_});
  // Closing the last descriptor releases the lock.
  ::close(fd_);
}

fs::path lock_file_beside(const fs::path& entry) {
  fs::path named = entry;
  if (named.has_relative_path() && named.filename().empty()) named = named.parent_path();  // "a/b/" names "a/b"
  return fs::path(named.string() + ".kuzo.lock");
}
}  // namespace qeb
