#pragma once
#include <map>
#include <memory>
#include <string>

#include "third/watcher/directory_snapshot.hpp"
#include "third/watcher/errors.hpp"

namespace efsw {
class WatcherGeneric;

// One polled directory of a watch, with the directories below it as children.
class DirWatcherGeneric {
 public:
  // Children by entry name, or by resolved path for a followed symbolic link.
  using DirWatchMap = std::map<std::string, std::unique_ptr<DirWatcherGeneric>>;

  DirWatcherGeneric(DirWatcherGeneric* parent, WatcherGeneric* ws, const std::string& directory, bool recursive,
                    bool reportNewFiles = false);
  ~DirWatcherGeneric();
  DirWatcherGeneric(const DirWatcherGeneric&) = delete;
  DirWatcherGeneric& operator=(const DirWatcherGeneric&) = delete;

  void watch(bool reportOwnChange = false);
  void addChilds(bool reportNewFiles = true);
  DirWatcherGeneric* createDirectory(std::string newdir);
  void removeDirectory(std::string dir);
  void moveDirectory(std::string oldDir, std::string newDir);
  void resetDirectory(std::string directory);
  void handleAction(const std::string& filename, Actions::Action action, std::string oldFilename = "");
  bool pathInWatches(const std::string& path) const;
  void watchDir(std::string& dir);
  DirWatcherGeneric* findDirWatcher(const std::string& dir);
  DirWatcherGeneric* findDirWatcherFast(const std::string& dir);

  DirWatcherGeneric* Parent;
  WatcherGeneric* Watch;
  DirectorySnapshot DirSnap;
  DirWatchMap Directories;
  bool Recursive;
  bool Deleted = false;

 private:
  // Whether a symbolic link to a directory may be followed, and where it leads.
  bool followableLink(const std::string& linkPath, std::string& target) const;
  bool alreadyWatched(const std::string& path) const;
  // A moved directory's children resolve their paths again from their new parent.
  void resetChildren();
};
}  // namespace efsw
