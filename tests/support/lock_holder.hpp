#pragma once
#include <sys/types.h>

#include <filesystem>

namespace kuzo_test {
// Another process holding the flock of a file (made with its folder when missing) from construction until released or killed: the
// other kuzo of tests on processes running at once.
class lock_holder {
 public:
  explicit lock_holder(const std::filesystem::path& file);
  ~lock_holder();
  lock_holder(const lock_holder&) = delete;
  lock_holder& operator=(const lock_holder&) = delete;
  // Lets it end; it may still hold the lock for a moment.
  void release();
  // Ends it at once and waits for it: a holder that died.
  void kill();

 private:
  pid_t pid_ = -1;
  int release_ = -1;
};

// Whether a process of its own can take the lock of file right now.
bool free_for_others(const std::filesystem::path& file);
}  // namespace kuzo_test
