#include "qeb/file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <filesystem>
#include <random>
#include <stdexcept>

namespace qeb::file {
namespace fs = std::filesystem;

std::string to_string(const std::string& path, std::error_condition& condition) {
  condition = {};
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    condition = std::error_condition(EBADF, std::generic_category());
    return {};
  }
  // Read straight into the string, sized from the file's length up front: large archives are hashed
  // after a whole read, so growing the buffer chunk by chunk would cost more than the hash.
  struct stat status {};
  const bool sized = ::fstat(fd, &status) == 0 && S_ISREG(status.st_mode) && status.st_size > 0;
  std::string content(sized ? static_cast<size_t>(status.st_size) + 1 : 65536, '\0');
  size_t filled = 0;
  for (;;) {
    if (filled == content.size()) content.resize(content.size() * 2);  // the file grew, or has no length
    ssize_t n = ::read(fd, content.data() + filled, content.size() - filled);
    if (n < 0) {
      if (errno == EINTR) continue;
      condition = std::error_condition(errno == EISDIR ? EISDIR : EIO, std::generic_category());
      break;
    }
    if (n == 0) break;
    filled += static_cast<size_t>(n);
  }
  ::close(fd);
  content.resize(filled);
  return content;
}

std::string to_string(const std::string& path) {
  std::error_condition condition;
  std::string content = to_string(path, condition);
  if (condition) throw std::runtime_error("Reading File " + path + " error " + condition.message());
  return content;
}

std::string unique_temporary_name() {
  static std::atomic<unsigned> counter{0};
  static const unsigned long seed = std::random_device{}();
  return ".kuzo-tmp." + std::to_string(::getpid()) + "." + std::to_string(seed) + "." + std::to_string(counter++);
}

namespace {
bool write_all(int fd, const std::string& content) {
  const char* data = content.data();
  size_t left = content.size();
  while (left > 0) {
    ssize_t n = ::write(fd, data, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += n;
    left -= static_cast<size_t>(n);
  }
  return true;
}
}  // namespace

void from_string(const std::string& path, const std::string& content, std::error_condition& condition,
                 access mode) {
  condition = {};
  fs::path target(path);
  if (target.has_parent_path()) fs::create_directories(target.parent_path());
  // Write through a symbolic link, as an in-place write would.
  std::error_code ignored;
  if (fs::is_symlink(target, ignored)) target = fs::weakly_canonical(target, ignored);
  if (target.empty()) target = path;
  struct stat existing {};
  const bool keep_mode = mode == access::ordinary && ::stat(target.c_str(), &existing) == 0;

  // A short name in the target's directory: rename within one directory is atomic.
  const fs::path temporary = target.parent_path() / unique_temporary_name();
  int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode == access::secret ? 0600 : 0666);
  if (fd < 0) {
    condition = std::error_condition(EBADF, std::generic_category());
    return;
  }
  bool ok = !keep_mode || ::fchmod(fd, existing.st_mode & 07777) == 0;
  ok = ok && write_all(fd, content);
  ok = (::fsync(fd) == 0) && ok;
  ok = (::close(fd) == 0) && ok;
  if (ok && ::rename(temporary.c_str(), target.c_str()) != 0) ok = false;
  if (!ok) {
    ::unlink(temporary.c_str());
    condition = std::error_condition(EIO, std::generic_category());
  }
}

void from_string(const std::string& path, const std::string& content, access mode) {
  std::error_condition condition;
  from_string(path, content, condition, mode);
  if (condition) throw std::runtime_error("Writing File " + path + " error " + condition.message());
}

namespace {
thread_local unsigned long changed_writes = 0;
}

bool write_if_changed(const std::string& path, const std::string& content) {
  std::error_condition condition;
  std::string existing = to_string(path, condition);
  if (!condition && existing == content) return false;
  from_string(path, content);
  ++changed_writes;
  return true;
}

unsigned long changed_writes_on_this_thread() { return changed_writes; }

void create_secret_directory(const std::string& path) {
  fs::path directory = fs::path(path).lexically_normal();
  if (!directory.has_filename()) directory = directory.parent_path();  // "a/b/" names "a/b"
  if (directory.has_parent_path()) fs::create_directories(directory.parent_path());
  // Owner-only from its creation on, so no one can open it in between; an existing one is tightened.
  if (::mkdir(directory.c_str(), 0700) != 0 && errno != EEXIST)
    throw fs::filesystem_error("cannot create directory", directory, std::error_code(errno, std::generic_category()));
  fs::permissions(directory, fs::perms::owner_all, fs::perm_options::replace);
}
}  // namespace qeb::file
