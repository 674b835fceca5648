#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "third/watcher/errors.hpp"

namespace efsw {
using WatchID = std::int64_t;

class FileWatcherImpl;

// Receives the changes; called on the watcher's thread and must not let an exception escape.
class FileWatchListener {
 public:
  virtual ~FileWatchListener() = default;
  virtual void handleFileAction(WatchID watchid, const std::string& dir, const std::string& filename,
                                Actions::Action action, std::string oldFilename = "") = 0;
};

// Watches directory trees: the kernel's change notification, or polling where that is unavailable.
class FileWatcher {
 public:
  FileWatcher();
  explicit FileWatcher(bool useGenericFileWatcher);
  virtual ~FileWatcher();
  FileWatcher(const FileWatcher&) = delete;
  FileWatcher& operator=(const FileWatcher&) = delete;

  WatchID addWatch(const std::string& directory, FileWatchListener* watcher);
  WatchID addWatch(const std::string& directory, FileWatchListener* watcher, bool recursive);
  void removeWatch(const std::string& directory);
  void removeWatch(WatchID watchid);
  void watch();
  std::vector<std::string> directories();

  void followSymlinks(bool follow) { mFollowSymlinks = follow; }
  const bool& followSymlinks() const { return mFollowSymlinks; }
  void allowOutOfScopeLinks(bool allow) { mOutOfScopeLinks = allow; }
  const bool& allowOutOfScopeLinks() const { return mOutOfScopeLinks; }

  // Whether the polling backend is in use.
  bool isGeneric() const;

 private:
  std::unique_ptr<FileWatcherImpl> mImpl;
  bool mFollowSymlinks = false;
  bool mOutOfScopeLinks = false;
};
}  // namespace efsw
