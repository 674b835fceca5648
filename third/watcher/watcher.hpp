#pragma once
#include <string>

#include "third/watcher/file_watcher.hpp"

namespace efsw {
// One watched directory; Directory always ends with "/".
class Watcher {
 public:
  Watcher() = default;
  Watcher(WatchID id, std::string directory, FileWatchListener* listener, bool recursive)
      : ID(id), Directory(std::move(directory)), Listener(listener), Recursive(recursive) {}
  virtual ~Watcher() = default;
  virtual void watch() {}

  WatchID ID = 0;
  std::string Directory;
  FileWatchListener* Listener = nullptr;
  bool Recursive = false;
  // Set by a moved-from event until the moved-to event that consumes it.
  std::string OldFileName;
};
}  // namespace efsw
