#pragma once
#include <mutex>

namespace efsw {
// Recursive: the watcher calls back into itself while holding its locks.
class Mutex {
 public:
  void lock() { mMutex.lock(); }
  void unlock() { mMutex.unlock(); }

 private:
  std::recursive_mutex mMutex;
};

class Lock {
 public:
  explicit Lock(Mutex& mutex) : mMutex(mutex) { mMutex.lock(); }
  ~Lock() { mMutex.unlock(); }
  Lock(const Lock&) = delete;
  Lock& operator=(const Lock&) = delete;

 private:
  Mutex& mMutex;
};
}  // namespace efsw
