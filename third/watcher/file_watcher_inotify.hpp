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
  // A moved-from that found no moved-to: the entry `old_name` left the directory of watch `id`. `moved` is the
  // watch of the directory that moved (0 for a file or an unwatched directory).
  struct moved_out_t {
    WatchID id;
    std::string old_name;
    WatchID moved;
  };

  WatcherInotify* findWatcher(WatchID id);
  // Watches the directory now at `path` (inside `parent`'s directory), whatever was registered there before; the
  // watch, or none when the directory cannot be watched.
  WatcherInotify* watchDirectoryAt(WatcherInotify* parent, const std::string& path);
  // The watch registered for exactly this directory, if any; the caller holds the watches lock.
  WatcherInotify* watcherAt(const std::string& directory);
  void handleMovedOut(const moved_out_t& item);
  // Moves the registrations of `moved` and of the watches below it from its directory to `newDir`.
  void followDirectory(WatcherInotify* moved, const std::string& newDir);
  // After lost events: drops watches of directories that are gone and watches directories that are not.
  void rescan();
  void rescanBelow(WatcherInotify* watcher, std::vector<WatchID>& seen);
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
