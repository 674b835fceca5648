#include <mntent.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/vfs.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "third/watcher/file_system.hpp"

namespace efsw::Platform {
namespace {
constexpr std::uint32_t fuse_type = 0x65735546;

// Mount table fields escape blanks, tabs, line breaks and backslashes as three octal digits.
std::string unescape(const std::string& field) {
  std::string text;
  for (std::size_t i = 0; i < field.size(); ++i) {
    if (field[i] == '\\' && i + 3 < field.size()) {
      const std::string digits = field.substr(i + 1, 3);
      if (digits.find_first_not_of("01234567") == std::string::npos) {
        text.push_back(static_cast<char>(std::stoi(digits, nullptr, 8)));
        i += 3;
        continue;
      }
    }
    text.push_back(field[i]);
  }
  return text;
}

// Whether the mount point holds the path, by whole path elements.
bool holds(const std::string& mountPoint, const std::string& path) {
  if (mountPoint == "/" || mountPoint == path) return true;
  return path.size() > mountPoint.size() && path.compare(0, mountPoint.size(), mountPoint) == 0 &&
         path[mountPoint.size()] == '/';
}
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
  char* resolved = ::realpath(path.c_str(), nullptr);
  if (resolved == nullptr) return {};
  const std::string canonical = resolved;
  std::free(resolved);
  struct stat info {};
  if (::stat(canonical.c_str(), &info) != 0) return {};
  std::ifstream table("/proc/self/mountinfo");
  if (!table) return {};
  return findMountPoint(canonical, std::to_string(major(info.st_dev)) + ":" + std::to_string(minor(info.st_dev)),
                        table);
}

std::string findMountPoint(const std::string& canonicalPath, const std::string& device, std::istream& mountInfo) {
  std::string best;
  bool bestOnDevice = false;
  bool found = false;
  for (std::string line; std::getline(mountInfo, line);) {
    // Mount id, parent id, major:minor, root, mount point, then options.
    std::istringstream fields(line);
    std::string id, parent, majorMinor, root, field;
    if (!(fields >> id >> parent >> majorMinor >> root >> field)) continue;
    const std::string mountPoint = unescape(field);
    if (!holds(mountPoint, canonicalPath)) continue;
    const bool onDevice = majorMinor == device;
    // Later lines win ties: a mount over the same point hides the earlier one.
    const bool better = !found || (onDevice && !bestOnDevice) ||
                        (onDevice == bestOnDevice && mountPoint.size() >= best.size());
    if (!better) continue;
    best = mountPoint;
    bestOnDevice = onDevice;
    found = true;
  }
  return best;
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
