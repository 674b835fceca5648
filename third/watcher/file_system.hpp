#pragma once
#include <cstdint>
#include <istream>
#include <string>

#include "third/watcher/file_info.hpp"

namespace efsw {
// Path strings with "/" as separator, directory listing, link resolution and the remote-file-system test.
class FileSystem {
 public:
  static bool isDirectory(const std::string& path);
  static FileInfoMap filesInfoFromPath(std::string path);
  static char getOSSlash() { return '/'; }
  static bool slashAtEnd(const std::string& dir);
  static void dirAddSlashAtEnd(std::string& dir);
  static void dirRemoveSlashAtEnd(std::string& dir);
  static std::string fileNameFromPath(std::string filepath);
  static std::string pathRemoveFileName(std::string filepath);
  static std::string getLinkRealPath(std::string dir, std::string& curPath);
  static std::string precomposeFileName(const std::string& name) { return name; }
  static bool isRemoteFS(const std::string& directory);
  static std::string getCurrentWorkingDirectory();
};

namespace Platform {
class FileSystem {
 public:
  static bool isRemoteFS(const std::string& directory);
};

// Whether a statfs type code names a remote file system; FUSE is decided separately.
enum class fs_kind { local, remote, fuse };
fs_kind isRemoteFSType(std::int64_t f_type);

bool isLocalFUSEDirectory(std::string directory);
// The mount point of the file system that holds the path, from this process's mount table; empty when the path
// cannot be examined. It reads paths only: the working directory, which other threads rely on, is left alone.
std::string findMountPoint(const std::string& path);
// The same from a mount table in the format of /proc/self/mountinfo, for a canonical path on the device given as
// "major:minor". The deepest mount point holding the path wins, one on the path's own device first (a later mount
// over the same point hides the earlier).
std::string findMountPoint(const std::string& canonicalPath, const std::string& device, std::istream& mountInfo);
std::string findDevicePath(const std::string& directory, const std::string& mountTable = "/proc/mounts");
}  // namespace Platform
}  // namespace efsw
