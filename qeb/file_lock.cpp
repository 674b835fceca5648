#include "qeb/file_lock.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <set>
#include <utility>

#include "qeb/input_error.hpp"

namespace qeb {
namespace fs = std::filesystem;

namespace {
// The files whose lock this thread holds, by device and inode: one file reached by two spellings is one lock.
thread_local std::set<std::pair<dev_t, ino_t>> held_on_this_thread;

bool unsupported(int error) { return error == ENOLCK || error == EINVAL || error == EOPNOTSUPP; }

[[noreturn]] void cannot_lock(const fs::path& path, int error) {
  throw input_error("Cannot lock " + path.string() + ": " + std::strerror(error));
}
}  // namespace

file_lock::file_lock(const fs::path& path, const std::function<void()>& on_wait) {
  if (path.has_parent_path()) fs::create_directories(path.parent_path());
  // Read-only: closing it then tells a file watcher nothing was written.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC | O_NOCTTY, 0666);
  if (fd < 0) cannot_lock(path, errno);
  struct stat status {};
  if (::fstat(fd, &status) != 0) {
    const int error = errno;
    ::close(fd);
    cannot_lock(path, error);
  }
  if (held_on_this_thread.count({status.st_dev, status.st_ino}) != 0) {
    ::close(fd);
    return;
  }
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const int error = errno;
    if (error == EWOULDBLOCK) {
      try {
        if (on_wait) on_wait();
      } catch (...) {
        ::close(fd);
        throw;
      }
      int waited = 0;
      while ((waited = ::flock(fd, LOCK_EX)) != 0 && errno == EINTR) {
      }
      if (waited != 0) {
        const int failed = errno;
        ::close(fd);
        cannot_lock(path, failed);
      }
    } else {
      ::close(fd);
      if (unsupported(error)) return;
      cannot_lock(path, error);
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
