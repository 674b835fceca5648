/*
 * Splits and joins path strings, lists directories and resolves links for the watchers. The string
 * helpers work on the text alone and never touch the disk, while the listing and link functions
 * read the file system through FileInfo.
 */
#include "third/watcher/file_system.hpp"

#include <dirent.h>
#include <mntent.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <array>
#include <cstdio>

namespace efsw {
bool FileSystem::isDirectory(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// A directory that cannot be opened gives an empty map, just like one without entries.
FileInfoMap FileSystem::filesInfoFromPath(std::string path) {
  dirAddSlashAtEnd(path);
  FileInfoMap files;
  DIR* dir = ::opendir(path.c_str());
  if (dir == nullptr) return files;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    // Links are followed here, so an entry that links to a directory is listed as a directory.
    files[name] = FileInfo(path + name);
  }
  ::closedir(dir);
  return files;
}

bool FileSystem::slashAtEnd(const std::string& dir) { return !dir.empty() && dir.back() == '/'; }

// An empty path stays empty, so it does not turn into the root.
void FileSystem::dirAddSlashAtEnd(std::string& dir) {
  if (dir.size() > 1 && dir.back() != '/') dir.push_back('/');
}

void FileSystem::dirRemoveSlashAtEnd(std::string& dir) {
  if (dir.size() > 1 && dir.back() == '/') dir.pop_back();
}

// Gives "b" for both "/a/b" and "/a/b/", and an empty name for "/".
std::string FileSystem::fileNameFromPath(std::string filepath) {
  dirRemoveSlashAtEnd(filepath);
  const auto pos = filepath.find_last_of('/');
  return pos == std::string::npos ? filepath : filepath.substr(pos + 1);
}

// Keeps the final "/" of what remains: "/a/b/" gives "/a/". A path without any "/" comes back
// unchanged.
std::string FileSystem::pathRemoveFileName(std::string filepath) {
  dirRemoveSlashAtEnd(filepath);
  const auto pos = filepath.find_last_of('/');
  return pos == std::string::npos ? filepath : filepath.substr(0, pos + 1);
}

// Returns the link's target with a final "/" and puts the directory holding the link in curPath.
// When dir is no link or leads nowhere, the result is empty and curPath is left untouched.
std::string FileSystem::getLinkRealPath(std::string dir, std::string& curPath) {
  dirRemoveSlashAtEnd(dir);
  FileInfo fi(dir, true);
  if (!fi.isLink()) return {};
  std::string target = fi.linksTo();
  if (target.empty()) return {};
  curPath = pathRemoveFileName(dir);
  dirAddSlashAtEnd(curPath);
  dirAddSlashAtEnd(target);
  return target;
}

bool FileSystem::isRemoteFS(const std::string& directory) { return Platform::FileSystem::isRemoteFS(directory); }

std::string FileSystem::getCurrentWorkingDirectory() {
  std::array<char, 4097> buffer{};
  if (::getcwd(buffer.data(), buffer.size()) == nullptr) return {};
  return buffer.data();
}
}  // namespace efsw
