#pragma once
#include "third/watcher/file_info.hpp"
#include "third/watcher/watcher.hpp"

namespace efsw {
class WatcherInotify : public Watcher {
 public:
  using Watcher::Watcher;
  // Whether the candidate is an ancestor, following the parent links from this watcher's parent.
  bool inParentTree(const WatcherInotify* candidate) const;

  WatcherInotify* Parent = nullptr;
  // Read when the watch was made: its inode tells this directory from another put in its place later.
  FileInfo DirInfo;
};
}  // namespace efsw
