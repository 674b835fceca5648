/*
 * Reads what the system knows of a path and answers questions about its type, readability and link
 * target. Most answers come from the numbers stored by read(), which follows links or not
 * depending on the constructor used; exists() and linksTo() go back to the file system. Comparing
 * two such records is how the snapshots notice a change.
 */
#include "third/watcher/file_info.hpp"

#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <climits>
#include <cstdlib>

namespace efsw {
namespace {
// The root test is cached per process; a forked child (which may drop privileges) asks again.
std::atomic<int> running_as_root{-1};

void forget_root_test() { running_as_root = -1; }

bool is_root() {
  // A static initialiser runs once, so the handler is registered a single time however often the
  // test is made.
  static const bool registered = (pthread_atfork(nullptr, nullptr, forget_root_test), true);
  (void)registered;
  int cached = running_as_root.load();
  if (cached < 0) {
    cached = ::getuid() == 0 ? 1 : 0;
    running_as_root = cached;
  }
  return cached == 1;
}

// A final "/" makes the system follow a link even in lstat, so it is cut off before a path is
// examined. The root "/" stays whole.
std::string without_trailing_slash(const std::string& path) {
  if (path.size() > 1 && path.back() == '/') return path.substr(0, path.size() - 1);
  return path;
}
}  // namespace

bool FileInfo::exists(const std::string& filePath) {
  FileInfo fi(filePath);
  return fi.exists();
}

bool FileInfo::isLink(const std::string& filePath) {
  FileInfo fi(filePath, true);
  return fi.isLink();
}

bool FileInfo::inodeSupported() { return true; }

FileInfo::FileInfo() = default;

FileInfo::FileInfo(const std::string& filepath) : Filepath(filepath) { getInfo(); }

FileInfo::FileInfo(const std::string& filepath, bool linkInfo) : Filepath(filepath) {
  if (linkInfo) {
    getRealInfo();
  } else {
    getInfo();
  }
}

void FileInfo::read(bool followLinks) {
  struct stat st {};
  const std::string path = without_trailing_slash(Filepath);
  const int rc = followLinks ? ::stat(path.c_str(), &st) : ::lstat(path.c_str(), &st);
  // On failure the fields keep their values, 0 in a new object, so the type tests then all answer
  // false.
  if (rc != 0) return;
  ModificationTime = static_cast<std::uint64_t>(st.st_mtim.tv_sec);
  ModificationTimeNsec = static_cast<std::uint64_t>(st.st_mtim.tv_nsec);
  Size = static_cast<std::uint64_t>(st.st_size);
  OwnerId = st.st_uid;
  GroupId = st.st_gid;
  // The whole mode is stored, type bits included; the type tests below depend on them.
  Permissions = st.st_mode;
  Inode = st.st_ino;
}

void FileInfo::getInfo() { read(true); }

void FileInfo::getRealInfo() { read(false); }

// Filepath is left out: only the state counts, not the name it was reached by.
bool FileInfo::operator==(const FileInfo& other) const {
  return ModificationTime == other.ModificationTime && ModificationTimeNsec == other.ModificationTimeNsec &&
         Size == other.Size && OwnerId == other.OwnerId && GroupId == other.GroupId &&
         Permissions == other.Permissions && Inode == other.Inode;
}

bool FileInfo::isDirectory() const { return S_ISDIR(Permissions); }

bool FileInfo::isRegularFile() const { return S_ISREG(Permissions); }

// Root can read whatever the mode bits say.
bool FileInfo::isReadable() const { return (Permissions & S_IRUSR) != 0 || is_root(); }

// Can be true only after a read that did not follow links, so the object must be built with
// linkInfo set.
bool FileInfo::isLink() const { return S_ISLNK(Permissions); }

// Resolves the whole chain of links to an absolute path without a final "/". The result is empty
// for anything but a link and for a link whose target is missing.
std::string FileInfo::linksTo() const {
  if (!isLink()) return {};
  char* resolved = ::realpath(without_trailing_slash(Filepath).c_str(), nullptr);
  if (resolved == nullptr) return {};
  std::string result(resolved);
  // realpath allocates the buffer itself when given a null one, and the caller must free it.
  std::free(resolved);
  return result;
}

bool FileInfo::exists() const {
  struct stat st {};
  return ::stat(without_trailing_slash(Filepath).c_str(), &st) == 0;
}
}  // namespace efsw
