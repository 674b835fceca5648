/*
 * Polls one directory of a watch, turns the differences its snapshot finds into listener calls,
 * and does the same for the directories below it, which it owns as a tree of child objects. The
 * constructor takes the first snapshot, addChilds() builds the tree from it, and later calls of
 * watch() scan, report, and add, drop or rename children to match. The whole tree shares one
 * listener, reached through the common Watch pointer. Path lookups compare plain text, so the
 * final "/" of the stored paths matters.
 */
#include "third/watcher/dir_watcher_generic.hpp"

#include "third/watcher/file_system.hpp"
#include "third/watcher/file_watcher_generic.hpp"
#include "third/watcher/string.hpp"
#include "third/watcher/watcher_generic.hpp"

namespace efsw {
DirWatcherGeneric::DirWatcherGeneric(DirWatcherGeneric* parent, WatcherGeneric* ws, const std::string& directory,
                                     bool recursive, bool reportNewFiles)
    : Parent(parent), Watch(ws), Recursive(recursive) {
  resetDirectory(directory);
  // The first scan of a new snapshot sees every entry as created.
  const DirectorySnapshotDiff diff = DirSnap.scan();
  // Only files are reported here; addChilds() reports the subdirectories, which it finds in the
  // snapshot this scan has just filled.
  if (reportNewFiles && diff.changed()) {
    for (const auto& info : diff.FilesCreated) handleAction(info.Filepath, Actions::Add);
  }
}

DirWatcherGeneric::~DirWatcherGeneric() {
  // Deleted is set by removeDirectory() or by a parent being destroyed. The scan of a vanished
  // directory lists everything still stored as deleted; if the directory exists after all, nothing
  // is reported. The listener is called from here, so Watch must still be alive.
  if (Deleted) {
    const DirectorySnapshotDiff diff = DirSnap.scan();
    if (!DirSnap.exists()) {
      for (const auto& info : diff.FilesDeleted) handleAction(info.Filepath, Actions::Delete);
      for (const auto& info : diff.DirsDeleted) handleAction(info.Filepath, Actions::Delete);
    }
  }
  // Top down: this directory's deletions are reported before those of its children.
  for (auto& [key, child] : Directories) {
    child->Deleted = Deleted;
    child.reset();
  }
}

// A bare entry name is joined to the parent's path: "b" under "/w/" becomes "/w/b/". The watch's
// root, an absolute path (the key of a followed link), a path ending in "/" and any path without a
// parent are taken as they stand.
void DirWatcherGeneric::resetDirectory(std::string directory) {
  const bool usable = directory == Watch->Directory || (!directory.empty() && directory.front() == '/') ||
                      FileSystem::slashAtEnd(directory) || Parent == nullptr;
  if (!usable) directory = Parent->DirSnap.DirectoryInfo.Filepath + directory + "/";
  DirSnap.setDirectoryInfo(directory);
  // The stored entries carry full paths, which would otherwise still point into the old directory
  // after a move.
  for (auto& [name, info] : DirSnap.Files) info.Filepath = DirSnap.DirectoryInfo.Filepath + name;
}

// Goes top down, because each child builds its path from its parent's. The parent must therefore
// have its new path before this is called. A child keyed by an absolute link target keeps its
// path.
void DirWatcherGeneric::resetChildren() {
  for (auto& [key, child] : Directories) {
    child->resetDirectory(key);
    child->resetChildren();
  }
}

// Sends the directory and the bare entry name separately: "/w/a/x.txt" reported by the watcher of
// "/w/a/" arrives as "/w/a/" and "x.txt".
void DirWatcherGeneric::handleAction(const std::string& filename, Actions::Action action, std::string oldFilename) {
  if (Watch->Listener == nullptr) return;
  Watch->Listener->handleFileAction(Watch->ID, DirSnap.DirectoryInfo.Filepath, FileSystem::fileNameFromPath(filename),
                                    action, std::move(oldFilename));
}

void DirWatcherGeneric::watch(bool reportOwnChange) {
  const DirectorySnapshotDiff diff = DirSnap.scan();

  // A directory's own change is normally found by its parent, as a modified entry. Only
  // watchDir(), which starts below the parent, asks for it here, and it is worded as the parent
  // would: "/w/a/" is reported as "a" in "/w/".
  if (reportOwnChange && diff.DirChanged && Parent != nullptr && Watch->Listener != nullptr) {
    const std::string& own = DirSnap.DirectoryInfo.Filepath;
    Watch->Listener->handleFileAction(Watch->ID, FileSystem::pathRemoveFileName(own), FileSystem::fileNameFromPath(own),
                                      Actions::Modified);
  }

  if (diff.changed()) {
    for (const auto& info : diff.FilesCreated) handleAction(info.Filepath, Actions::Add);
    for (const auto& info : diff.FilesModified) handleAction(info.Filepath, Actions::Modified);
    for (const auto& info : diff.FilesDeleted) handleAction(info.Filepath, Actions::Delete);
    for (const auto& [oldName, info] : diff.FilesMoved) handleAction(info.Filepath, Actions::Moved, oldName);
    // No Add is sent at this point because createDirectory() sends it itself, once it has read the
    // directory again.
    for (const auto& info : diff.DirsCreated) createDirectory(info.Filepath);
    for (const auto& info : diff.DirsModified) handleAction(info.Filepath, Actions::Modified);
    for (const auto& info : diff.DirsDeleted) {
      // The directory is reported first; removeDirectory() then destroys the child, whose
      // destructor reports the contents.
      handleAction(info.Filepath, Actions::Delete);
      removeDirectory(info.Filepath);
    }
    for (const auto& [oldName, info] : diff.DirsMoved) {
      handleAction(info.Filepath, Actions::Moved, oldName);
      moveDirectory(oldName, info.Filepath);
    }
  }

  // Runs after the map has been brought up to date, so removed children are not polled and moved
  // ones are polled under their new path. The children pass false since the scan above has covered
  // their own entries.
  for (auto& [key, child] : Directories) child->watch(false);
}

// Writes the resolved path, without a final "/", to target even when a later test refuses the
// link, so target counts only when the result is true.
bool DirWatcherGeneric::followableLink(const std::string& linkPath, std::string& target) const {
  if (!Watch->WatcherImpl->mFileWatcher->followSymlinks()) return false;
  target = FileInfo(linkPath, true).linksTo();
  if (target.empty()) return false;
  // Watched directories are stored with a final "/", so the target needs one before the text
  // comparison can match.
  std::string slashed = target;
  FileSystem::dirAddSlashAtEnd(slashed);
  // A target already watched would be polled twice, or loop back into its own tree.
  if (Watch->WatcherImpl->pathInWatches(slashed) || Watch->pathInWatches(slashed)) return false;
  return Watch->WatcherImpl->linkAllowed(FileSystem::pathRemoveFileName(linkPath), slashed);
}

bool DirWatcherGeneric::alreadyWatched(const std::string& path) const {
  return Watch->pathInWatches(path) || Watch->WatcherImpl->pathInWatches(path);
}

// Works from the stored entries and not from a new listing, so the constructor's scan must have
// run. Entries were read through their links, hence a link to a directory also passes the
// directory test.
void DirWatcherGeneric::addChilds(bool reportNewFiles) {
  if (!Recursive) return;
  for (const auto& [name, info] : DirSnap.Files) {
    if (!info.isDirectory() || !info.isReadable()) continue;
    const std::string path = DirSnap.DirectoryInfo.Filepath + name;
    if (FileSystem::isRemoteFS(path)) continue;
    std::string key;
    if (!FileInfo::isLink(path)) {
      // Asked with the name alone: only a watch literally named so matches.
      if (alreadyWatched(name)) continue;
      key = name;
    } else if (!followableLink(path, key)) {
      continue;
    }
    if (reportNewFiles) handleAction(key, Actions::Add);
    auto child = std::make_unique<DirWatcherGeneric>(this, Watch, key, Recursive, reportNewFiles);
    DirWatcherGeneric* made = child.get();
    // The child enters the map before it descends: pathInWatches() walks Directories, and a link
    // further down that leads back here is recognised only if this child can be found.
    Directories[key] = std::move(child);
    made->addChilds(reportNewFiles);
  }
}

DirWatcherGeneric* DirWatcherGeneric::createDirectory(std::string newdir) {
  const std::string name = FileSystem::fileNameFromPath(newdir);
  const std::string path = DirSnap.DirectoryInfo.Filepath + name + "/";
  // Read afresh, because the entry may have vanished or changed since the scan that listed it; in
  // that case nothing is reported.
  const FileInfo info(path);
  if (!info.isDirectory() || !info.isReadable() || FileSystem::isRemoteFS(path)) return nullptr;
  // A watch that is not recursive reports the directory but does not look into it.
  if (!Recursive) {
    handleAction(name, Actions::Add);
    return nullptr;
  }
  std::string key = name;
  if (FileInfo::isLink(path)) {
    if (!followableLink(path, key)) return nullptr;
  } else if (alreadyWatched(path)) {
    return nullptr;
  }
  handleAction(name, Actions::Add);
  auto child = std::make_unique<DirWatcherGeneric>(this, Watch, key, Recursive, false);
  DirWatcherGeneric* made = child.get();
  Directories[key] = std::move(child);
  made->addChilds(true);
  made->watch(false);
  return made;
}

// Does nothing for a name without a child, as in a watch that is not recursive.
void DirWatcherGeneric::removeDirectory(std::string dir) {
  auto found = Directories.find(FileSystem::fileNameFromPath(dir));
  if (found == Directories.end()) return;
  std::unique_ptr<DirWatcherGeneric> gone = std::move(found->second);
  Directories.erase(found);
  // Set before the pointer goes out of scope at the end of this function; the destructor that runs
  // then reports the lost contents.
  gone->Deleted = true;
}

// Keeps the child and its snapshot, so a rename does not report the contents again. Renaming "a"
// to "b" under "/w/" turns "/w/a/" into "/w/b/", and a grandchild "c" then becomes "/w/b/c/".
void DirWatcherGeneric::moveDirectory(std::string oldDir, std::string newDir) {
  const std::string oldName = FileSystem::fileNameFromPath(oldDir);
  const std::string newName = FileSystem::fileNameFromPath(newDir);
  auto found = Directories.find(oldName);
  if (found == Directories.end()) return;
  std::unique_ptr<DirWatcherGeneric> moved = std::move(found->second);
  Directories.erase(found);
  moved->resetDirectory(newName);
  moved->resetChildren();
  Directories[newName] = std::move(moved);
}

bool DirWatcherGeneric::pathInWatches(const std::string& path) const {
  if (DirSnap.DirectoryInfo.Filepath == path) return true;
  for (const auto& [key, child] : Directories) {
    if (child->pathInWatches(path)) return true;
  }
  return false;
}

// Searches the whole tree by stored path, so it also finds followed links whose target lies
// elsewhere.
DirWatcherGeneric* DirWatcherGeneric::findDirWatcher(const std::string& dir) {
  if (DirSnap.DirectoryInfo.Filepath == dir) return this;
  for (auto& [key, child] : Directories) {
    if (DirWatcherGeneric* found = child->findDirWatcher(dir)) return found;
  }
  return nullptr;
}

// Descends one path component at a time instead of searching the tree: from "/w/", the directory
// "/w/a/b" leaves "a/b", which is looked up as "a" and then "b". Children keyed by a link's
// resolved path cannot be reached this way.
DirWatcherGeneric* DirWatcherGeneric::findDirWatcherFast(const std::string& dir) {
  const std::string& own = DirSnap.DirectoryInfo.Filepath;
  // The second test admits this directory's own path written without its final "/".
  if (String::strStartsWith(own, dir) == -1 && dir + "/" != own) return nullptr;
  const std::string rest = dir.size() > own.size() ? dir.substr(own.size()) : std::string();
  DirWatcherGeneric* current = this;
  for (const auto& part : String::split(rest, '/')) {
    auto found = current->Directories.find(part);
    if (found == current->Directories.end()) return nullptr;
    current = found->second.get();
  }
  return current;
}

// Polls one directory and its subtree outside a full pass. With out-of-scope links allowed the
// target may not lie below the root's path, so the slower search by stored path is used. An
// unknown directory is ignored.
void DirWatcherGeneric::watchDir(std::string& dir) {
  DirWatcherGeneric* found = Watch->WatcherImpl->mFileWatcher->allowOutOfScopeLinks() ? findDirWatcher(dir)
                                                                                       : findDirWatcherFast(dir);
  if (found != nullptr) found->watch(true);
}
}  // namespace efsw
