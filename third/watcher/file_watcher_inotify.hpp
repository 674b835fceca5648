#pragma once
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "third/watcher/file_watcher_impl.hpp"
#include "third/watcher/mutex.hpp"
#include "third/watcher/thread.hpp"
#include "third/watcher/watcher_inotify.hpp"

namespace efsw {
// The kernel-notification backend: one thread reads inotify events and maps them to the four actions.
class FileWatcherInotify : public FileWatcherImpl {
 public:
  explicit FileWatcherInotify(FileWatcher* parent);
  ~FileWatcherInotify() override;

  WatchID addWatch(const std::string& directory, FileWatchListener* watcher, bool recursive) override;
  void removeWatch(const std::string& directory) override;
  void removeWatch(WatchID watchid) override;
  void watch() override;
  void handleAction(Watcher* watch, const std::string& filename, unsigned long action,
                    std::string oldFilename = "") override;
  std::vector<std::string> directories() override;
  bool pathInWatches(const std::string& path) override;

 protected:
  WatchID addWatch(const std::string& directory, FileWatchListener* watcher, bool recursive,
                   WatcherInotify* parent);
  // The caller holds the init and watches locks; the id is registered.
  void removeWatchLocked(WatchID watchid);
  void run();
  void checkForNewWatcher(Watcher* watch, std::string fpath);
  WatcherInotify* watcherContainsDirectory(std::string dir);

 private:
  struct moved_out_t {
    WatchID id;
    std::string old_name;
  };

  WatcherInotify* findWatcher(WatchID id);
  void handleMovedOut(const moved_out_t& item);
  void repointTree(std::string oldDir, std::string newDir);
  void reportOverflow();

  std::map<WatchID, std::unique_ptr<WatcherInotify>> mWatches;
  std::map<WatchID, WatcherInotify*> mRealWatches;
  int mFD = -1;
  std::unique_ptr<Thread> mThread;
  Mutex mWatchesLock;
  Mutex mRealWatchesLock;
  Mutex mInitLock;
};
}  // namespace efsw
