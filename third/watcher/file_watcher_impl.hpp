/*
 * Defines the contract each watcher backend fulfils, plus the state they share. A backend sets
 * mInitOK once its setup has worked, and callers can ask initOK before they rely on it. Copying is
 * disabled.
 */
#pragma once
#include <atomic>
#include <string>
#include <vector>

#include "third/watcher/file_watcher.hpp"
#include "third/watcher/watcher.hpp"

namespace efsw {
// The backend interface behind FileWatcher.
class FileWatcherImpl {
 public:
  explicit FileWatcherImpl(FileWatcher* parent);
  virtual ~FileWatcherImpl() = default;
  FileWatcherImpl(const FileWatcherImpl&) = delete;
  FileWatcherImpl& operator=(const FileWatcherImpl&) = delete;

  virtual WatchID addWatch(const std::string& directory, FileWatchListener* watcher, bool recursive) = 0;
  virtual void removeWatch(const std::string& directory) = 0;
  virtual void removeWatch(WatchID watchid) = 0;
  virtual void watch() = 0;
  virtual void handleAction(Watcher* watch, const std::string& filename, unsigned long action,
                            std::string oldFilename = "") = 0;
  virtual std::vector<std::string> directories() = 0;
  virtual bool initOK();
  virtual bool linkAllowed(const std::string& curPath, const std::string& link);
  virtual bool pathInWatches(const std::string& path) = 0;

  // A borrowed pointer: nothing here deletes it, and linkAllowed reads its options, so it must
  // stay valid as long as links are checked.
  FileWatcher* mFileWatcher;
  // Read by the backend's thread while the owner shuts it down.
  std::atomic<bool> mInitOK{false};
  bool mIsGeneric = false;
};
}  // namespace efsw
