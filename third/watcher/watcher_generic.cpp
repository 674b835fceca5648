/*
 * Ties one watch to its tree of polled directories: the constructor builds the tree and adds its
 * children, and later calls forward to the root in DirWatch.
 */
#include "third/watcher/watcher_generic.hpp"

#include "third/watcher/dir_watcher_generic.hpp"
#include "third/watcher/file_system.hpp"

namespace efsw {
WatcherGeneric::WatcherGeneric(WatchID id, const std::string& directory, FileWatchListener* fwl,
                               FileWatcherGeneric* fw, bool recursive)
    : Watcher(id, directory, fwl, recursive), WatcherImpl(fw) {
  // Must precede the next line, which hands Directory to the tree.
  FileSystem::dirAddSlashAtEnd(Directory);
  DirWatch = std::make_unique<DirWatcherGeneric>(nullptr, this, Directory, recursive, false);
  DirWatch->addChilds(false);
}

WatcherGeneric::~WatcherGeneric() = default;

void WatcherGeneric::watch() { DirWatch->watch(false); }

void WatcherGeneric::watchDir(std::string dir) { DirWatch->watchDir(dir); }

// DirWatch is still null while the DirWatcherGeneric constructor runs.
bool WatcherGeneric::pathInWatches(std::string path) { return DirWatch && DirWatch->pathInWatches(path); }
}  // namespace efsw
