#pragma once
#include <memory>
#include <string>

#include "third/watcher/watcher.hpp"

namespace efsw {
class DirWatcherGeneric;
class FileWatcherGeneric;

// One watch of the polling backend: a tree of polled directories.
class WatcherGeneric : public Watcher {
 public:
  WatcherGeneric(WatchID id, const std::string& directory, FileWatchListener* fwl, FileWatcherGeneric* fw,
                 bool recursive);
  ~WatcherGeneric() override;

  void watch() override;
  // Polls the directory watcher responsible for a path, its own change reported.
  void watchDir(std::string dir);
  bool pathInWatches(std::string path);

  FileWatcherGeneric* WatcherImpl;
  std::unique_ptr<DirWatcherGeneric> DirWatch;
};
}  // namespace efsw
