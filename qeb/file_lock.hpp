#pragma once
#include <sys/types.h>

#include <filesystem>
#include <functional>

namespace qeb {
// An exclusive lock between processes on one file (flock), held while the object lives.
// - The file and its folder are created when missing and never removed: removing it would let a third process lock
//   a new file while the old one is still held.
// - The file is the user's own (0600): no other user can open it, so none can hold it to keep kuzo waiting.
// - Only a regular file is a lock: a link there is not followed (it could create a file wherever it leads), and a
//   FIFO, device or folder is not opened as one. Each is refused, "Cannot lock <path>: <why>".
// - Opened for writing: where flock is emulated with byte-range locks (NFS), a read-only descriptor cannot lock.
// - A holder that dies releases it with its descriptors; children never inherit it (close-on-exec), so a compiler
//   left running by a killed kuzo does not keep it.
// - Taking again on one thread a lock that thread holds does nothing, so nested steps never wait for themselves.
// - Where the file system has no such locks, it goes on unlocked, as kuzo did before it locked anything, and says
//   so once per folder.
class file_lock {
 public:
  // Takes the lock of path; when another holds it, calls on_wait once, then waits for it.
  explicit file_lock(const std::filesystem::path& path, const std::function<void()>& on_wait = {});
  file_lock(file_lock&& other) noexcept;
  file_lock& operator=(file_lock&&) = delete;
  file_lock(const file_lock&) = delete;
  file_lock& operator=(const file_lock&) = delete;
  ~file_lock();

 private:
  int fd_ = -1;  // -1 when nothing is held by this object
  dev_t device_ = 0;
  ino_t inode_ = 0;
};

// The lock file of an entry that is replaced whole (a folder or a file): beside it, its name + ".kuzo.lock".
std::filesystem::path lock_file_beside(const std::filesystem::path& entry);

namespace detail {
// The system's flock, replaced by tests to play file systems whose locks behave otherwise.
extern int (*flock_call)(int fd, int operation);
}  // namespace detail
}  // namespace qeb
