/*
 * Remembers the state of one directory and works out what changed since the last look. scan()
 * compares the stored entries with a new listing by name, then by inode to tell a rename from a
 * deletion plus a creation, and updates the stored state as it goes, so each difference is
 * reported once. With setDirectoryInfo() alone the entries stay empty and the first scan reports
 * everything as created; init() loads them first, so only later changes show.
 */
#include "third/watcher/directory_snapshot.hpp"

#include "third/watcher/file_system.hpp"

namespace efsw {
namespace {
// Sockets, pipes and devices are left out. Links were followed when the information was read, so a
// link counts as what it leads to, and a dangling one, with mode 0, is dropped.
bool worth_tracking(const FileInfo& info) { return info.isRegularFile() || info.isDirectory(); }
}  // namespace

// DirChanged is not counted: new information on the directory itself is no change of an entry.
bool DirectorySnapshotDiff::changed() const {
  return !FilesDeleted.empty() || !FilesCreated.empty() || !FilesModified.empty() || !FilesMoved.empty() ||
         !DirsDeleted.empty() || !DirsCreated.empty() || !DirsModified.empty() || !DirsMoved.empty();
}

void DirectorySnapshotDiff::clear() {
  FilesDeleted.clear();
  FilesCreated.clear();
  FilesModified.clear();
  FilesMoved.clear();
  DirsDeleted.clear();
  DirsCreated.clear();
  DirsModified.clear();
  DirsMoved.clear();
}

DirectorySnapshot::DirectorySnapshot(std::string directory) { init(std::move(directory)); }

void DirectorySnapshot::init(std::string directory) {
  setDirectoryInfo(std::move(directory));
  initFiles();
}

void DirectorySnapshot::setDirectoryInfo(std::string directory) {
  FileSystem::dirAddSlashAtEnd(directory);
  DirectoryInfo = FileInfo(directory);
}

void DirectorySnapshot::initFiles() {
  Files = FileSystem::filesInfoFromPath(DirectoryInfo.Filepath);
  for (auto it = Files.begin(); it != Files.end();) {
    it = worth_tracking(it->second) ? std::next(it) : Files.erase(it);
  }
}

// Asks the file system again and does not rely on the stored numbers.
bool DirectorySnapshot::exists() const { return DirectoryInfo.exists(); }

void DirectorySnapshot::deleteAll(DirectorySnapshotDiff& diff) {
  for (const auto& [name, info] : Files) {
    if (info.isDirectory()) {
      diff.DirsDeleted.push_back(info);
    } else {
      diff.FilesDeleted.push_back(info);
    }
  }
  // Emptied so that the next scan of a directory that is still missing reports nothing.
  Files.clear();
}

// The name must differ, since an inode found under its own name is no rename. The first match in
// name order is returned, and the caller must still check that its name has gone.
FileInfoMap::iterator DirectorySnapshot::nodeInFiles(const FileInfo& info) {
  if (!FileInfo::inodeSupported()) return Files.end();
  for (auto it = Files.begin(); it != Files.end(); ++it) {
    if (it->second.sameInode(info) && FileSystem::fileNameFromPath(it->second.Filepath) !=
                                          FileSystem::fileNameFromPath(info.Filepath))
      return it;
  }
  return Files.end();
}

DirectorySnapshotDiff DirectorySnapshot::scan() {
  DirectorySnapshotDiff diff;
  const FileInfo fresh(DirectoryInfo.Filepath);
  diff.DirChanged = fresh != DirectoryInfo;
  if (diff.DirChanged) DirectoryInfo = fresh;

  if (!DirectoryInfo.exists()) {
    deleteAll(diff);
    return diff;
  }

  const FileInfoMap listing = FileSystem::filesInfoFromPath(DirectoryInfo.Filepath);
  if (listing.empty() && Files.empty()) return diff;

  // Holds the stored entries not yet accounted for. Names found in the listing and old names of
  // renames are struck off, and what remains was deleted: stored a and b with only b listed leaves
  // a.
  FileInfoMap candidates;
  if (diff.DirChanged) candidates = Files;

  for (const auto& [name, info] : listing) {
    auto stored = Files.find(name);
    if (stored != Files.end()) {
      candidates.erase(name);
      // Any difference in times, size, owner, mode or inode counts, so a file replaced under the
      // same name is reported as modified.
      if (stored->second != info) {
        stored->second = info;
        (info.isDirectory() ? diff.DirsModified : diff.FilesModified).push_back(info);
      }
      continue;
    }
    if (!worth_tracking(info)) continue;
    // A rename keeps the inode; an entry whose name is still listed (a hard link) is no old name.
    auto old = nodeInFiles(info);
    // With a stored under inode 7 and only b listed with inode 7, a has moved to b. If a is listed
    // too, b is a second link and is reported as created.
    if (old != Files.end() && listing.count(old->first) == 0) {
      // Copied first, because erasing the entry invalidates the iterator and the name it refers
      // to.
      const std::string oldName = old->first;
      candidates.erase(oldName);
      Files.erase(old);
      Files[name] = info;
      (info.isDirectory() ? diff.DirsMoved : diff.FilesMoved).emplace_back(oldName, info);
    } else {
      Files[name] = info;
      (info.isDirectory() ? diff.DirsCreated : diff.FilesCreated).push_back(info);
    }
  }

  // Deletions change the directory's own information, so they are looked for only then.
  if (diff.DirChanged) {
    for (const auto& [name, info] : candidates) {
      (info.isDirectory() ? diff.DirsDeleted : diff.FilesDeleted).push_back(info);
      Files.erase(name);
    }
  }
  return diff;
}

void DirectorySnapshot::addFile(const std::string& path) {
  Files[FileSystem::fileNameFromPath(path)] = FileInfo(path);
}

void DirectorySnapshot::removeFile(const std::string& path) { Files.erase(FileSystem::fileNameFromPath(path)); }

// The old entry goes first; in the reverse order, equal names would lose the entry just added.
void DirectorySnapshot::moveFile(const std::string& oldPath, const std::string& newPath) {
  removeFile(oldPath);
  addFile(newPath);
}

void DirectorySnapshot::updateFile(const std::string& path) { addFile(path); }
}  // namespace efsw
