/*
 * Declares a FileWatcherImpl backend that runs its own Thread and owns its WatcherGeneric objects.
 * Callers add and remove watches through the overridden interface while the thread works in run,
 * and mWatchesLock is the mutex kept beside the list they share.
 */
#pragma once
#include <list>
#include <memory>
#include <string>
#include <vector>

#include "third/watcher/file_watcher_impl.hpp"
#include "third/watcher/mutex.hpp"
#include "third/watcher/thread.hpp"
#include "third/watcher/watcher_generic.hpp"

namespace efsw {
// The polling backend: a thread compares every watched directory with a fresh listing once a second.
class FileWatcherGeneric : public FileWatcherImpl {
 public:
  explicit FileWatcherGeneric(FileWatcher* parent);
  ~FileWatcherGeneric() override;

  WatchID addWatch(const std::string& directory, FileWatchListener* watcher, bool recursive) override;
  void removeWatch(const std::string& directory) override;
  void removeWatch(WatchID watchid) override;
  void watch() override;
  void handleAction(Watcher* watch, const std::string& filename, unsigned long action,
                    std::string oldFilename = "") override;
  std::vector<std::string> directories() override;
  bool pathInWatches(const std::string& path) override;

 protected:
  void run();

 private:
  std::unique_ptr<Thread> mThread;
  WatchID mLastWatchID = 0;
  // The list owns its watchers, so erasing an entry destroys that watcher but leaves pointers to
  // the others valid.
  std::list<std::unique_ptr<WatcherGeneric>> mWatches;
  Mutex mWatchesLock;
};
}  // namespace efsw
