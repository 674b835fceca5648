#pragma once
#include <string>
#include <utility>
#include <vector>

#include "third/watcher/file_info.hpp"

namespace efsw {
using FileInfoList = std::vector<FileInfo>;
// (old entry name, new information)
using MovedList = std::vector<std::pair<std::string, FileInfo>>;

// What one scan of a directory found; each list is in name order.
class DirectorySnapshotDiff {
 public:
  bool changed() const;
  void clear();

  FileInfoList FilesDeleted;
  FileInfoList FilesCreated;
  FileInfoList FilesModified;
  MovedList FilesMoved;
  FileInfoList DirsDeleted;
  FileInfoList DirsCreated;
  FileInfoList DirsModified;
  MovedList DirsMoved;
  bool DirChanged = false;
};

// The last known state of one directory: its own information and its entries by name.
class DirectorySnapshot {
 public:
  DirectorySnapshot() = default;
  explicit DirectorySnapshot(std::string directory);

  void init(std::string directory);
  // Reads the directory's own information; the path always ends with "/".
  void setDirectoryInfo(std::string directory);
  // Compares the stored state with a fresh listing, reports the differences and keeps the fresh state.
  DirectorySnapshotDiff scan();
  bool exists() const;
  void deleteAll(DirectorySnapshotDiff& diff);
  // The stored entry holding the same inode under another name, or end().
  FileInfoMap::iterator nodeInFiles(const FileInfo& info);

  void addFile(const std::string& path);
  void removeFile(const std::string& path);
  void moveFile(const std::string& oldPath, const std::string& newPath);
  void updateFile(const std::string& path);

  FileInfo DirectoryInfo;
  FileInfoMap Files;

 private:
  void initFiles();
};
}  // namespace efsw
