#include <mntent.h>
#include <sys/stat.h>
#include <sys/vfs.h>

#include <cstdint>
#include <cstdio>

#include "third/watcher/file_system.hpp"

namespace efsw::Platform {
namespace {
constexpr std::uint32_t fuse_type = 0x65735546;

// Restores the working directory on every way out: later builds rely on it.
class working_directory_keeper {
 public:
  working_directory_keeper() : saved_(efsw::FileSystem::getCurrentWorkingDirectory()) {}
  ~working_directory_keeper() {
    if (!saved_.empty()) efsw::FileSystem::changeWorkingDirectory(saved_);
  }
  working_directory_keeper(const working_directory_keeper&) = delete;
  working_directory_keeper& operator=(const working_directory_keeper&) = delete;

 private:
  std::string saved_;
};
}  // namespace

fs_kind isRemoteFSType(std::int64_t f_type) {
  switch (static_cast<std::uint32_t>(f_type)) {
    case 0x6969:      // NFS
    case 0x6E667364:  // NFS server
    case 0x517B:      // SMB
    case 0xFF534D42:  // CIFS
    case 0x564C:      // NCP
    case 0x6B414653:  // AFS (kernel)
    case 0x5346414F:  // OpenAFS
    case 0x73757245:  // Coda
    case 0x00C36400:  // Ceph
    case 0x01161970:  // GFS2
    case 0x47504653:  // GPFS
    case 0x7461636F:  // OCFS2
    case 0x0BD00BD0:  // Lustre
    case 0x19830326:  // BeeGFS
    case 0xAAD7AAEA:  // PanFS
    case 0xA501FCF5:  // VxFS
    case 0xBACBACBC:  // VMware shared folders
    case 0xBEEFDEAD:  // StorNext
    case 0x61756673:  // aufs
    case 0x50495045:  // pipefs
    case 0x65735543:  // FUSE control
      return fs_kind::remote;
    case fuse_type:
      return fs_kind::fuse;
    default:
      return fs_kind::local;
  }
}

bool FileSystem::isRemoteFS(const std::string& directory) {
  struct statfs info {};
  // A directory that cannot be examined counts as local, so callers report it as missing.
  if (::statfs(directory.c_str(), &info) != 0) return false;
  switch (isRemoteFSType(static_cast<std::int64_t>(info.f_type))) {
    case fs_kind::remote:
      return true;
    case fs_kind::fuse:
      return !isLocalFUSEDirectory(directory);
    case fs_kind::local:
      break;
  }
  return false;
}

bool isLocalFUSEDirectory(std::string directory) {
  efsw::FileSystem::dirRemoveSlashAtEnd(directory);
  const std::string mountPoint = findMountPoint(directory);
  return !mountPoint.empty() && !findDevicePath(mountPoint).empty();
}

std::string findMountPoint(const std::string& path) {
  working_directory_keeper keeper;
  struct stat last {};
  if (::stat(path.c_str(), &last) != 0) return {};
  if (S_ISDIR(last.st_mode)) {
    if (!efsw::FileSystem::changeWorkingDirectory(path)) return {};
  } else {
    if (!efsw::FileSystem::changeWorkingDirectory(efsw::FileSystem::pathRemoveFileName(path))) return {};
    if (::stat(".", &last) != 0) return {};
  }
  for (;;) {
    struct stat parent {};
    if (::stat("..", &parent) != 0) return {};
    if (parent.st_dev == last.st_dev && parent.st_ino != last.st_ino) {
      if (!efsw::FileSystem::changeWorkingDirectory("..")) return {};
      last = parent;
      continue;
    }
    return efsw::FileSystem::getCurrentWorkingDirectory();
  }
}

std::string findDevicePath(const std::string& directory, const std::string& mountTable) {
  FILE* table = ::setmntent(mountTable.c_str(), "r");
  if (table == nullptr) return {};
  std::string device;
  while (const mntent* entry = ::getmntent(table)) {
    if (directory == entry->mnt_dir) {
      device = entry->mnt_fsname;
      break;
    }
  }
  ::endmntent(table);
  return device;
}
}  // namespace efsw::Platform
