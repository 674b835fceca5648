#include "qeb/file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <filesystem>
#include <random>
#include <stdexcept>

#include "console/log.hpp"
#include "qeb/machine_error.hpp"

namespace qeb::file {
namespace fs = std::filesystem;

namespace {
// Paths that exist but hold no bytes to read whole: FIFOs, sockets and devices.
class file_category : public std::error_category {
 public:
  const char* name() const noexcept override { return "qeb.file"; }
  std::string message(int) const override { return "not a regular file"; }
};

std::error_condition last_error() { return {errno, std::generic_category()}; }

// Why a path of this status cannot be read whole; empty when it can.
std::error_condition unreadable_kind(const struct stat& status) {
  if (S_ISDIR(status.st_mode)) return {EISDIR, std::generic_category()};
  if (!S_ISREG(status.st_mode)) return not_a_regular_file();
  return {};
}
}  // namespace

std::error_condition not_a_regular_file() {
  static const file_category category;
  return {1, category};
}

std::string to_string(const std::string& path, std::error_condition& condition) {
  return to_string(path, condition, links::followed);
}

std::string to_string(const std::string& path, std::error_condition& condition, links how) {
  return to_string(path, condition, how, UINTMAX_MAX);
}

namespace {
// Whether the path is one to open: looked at before opening, as opening a FIFO blocks until a writer comes, and
// opening a device may act on it.
bool openable(const std::string& path, std::error_condition& condition, bool follow) {
  condition = {};
  struct stat status {};
  if ((follow ? ::stat(path.c_str(), &status) : ::lstat(path.c_str(), &status)) != 0) {
    condition = last_error();
    return false;
  }
  return !(condition = unreadable_kind(status));
}

// Reads the file whole into `buffer`, which `resize(size, filled)` makes `size` bytes long keeping the first `filled`
// and `data()` gives; returns how many bytes were read. The path's status was looked at, or it was just seen to be a
// regular file.
template <typename Buffer>
std::size_t read_whole(const std::string& path, std::error_condition& condition, bool follow, std::uintmax_t largest,
                       Buffer& content) {
  struct stat status {};
  // Non-blocking, should the path have become a FIFO (or a link) since: the descriptor's own status decides.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY | (follow ? 0 : O_NOFOLLOW));
  if (fd < 0) {
    condition = !follow && errno == ELOOP ? not_a_regular_file() : last_error();
    return 0;
  }
  if (::fstat(fd, &status) != 0) {
    condition = last_error();
  } else if (!(condition = unreadable_kind(status)) && static_cast<std::uintmax_t>(status.st_size) > largest) {
    condition = std::error_condition(EFBIG, std::generic_category());
  }
  if (condition) {
    ::close(fd);
    return 0;
  }
  // Read straight into the buffer, sized from the file's length up front: large archives are hashed after a
  // whole read, so growing the buffer chunk by chunk would cost more than the hash. Never past that length, so a
  // file that keeps growing cannot exhaust the memory.
  const bool sized = status.st_size > 0;
  const std::size_t limit = sized ? static_cast<std::size_t>(status.st_size) : max_unsized_read;
  std::size_t size = sized ? limit : std::min<std::size_t>(65536, limit);
  content.resize(size, 0);
  std::size_t filled = 0;
  while (filled < limit) {
    if (filled == size) {
      size = std::min(size * 2, limit);
      content.resize(size, filled);
    }
    const ssize_t n = ::read(fd, content.data() + filled, size - filled);
    if (n < 0) {
      if (errno == EINTR) continue;
      condition = last_error();
      break;
    }
    if (n == 0) break;
    filled += static_cast<std::size_t>(n);
  }
  if (!sized && filled == limit && !condition) {
    char more = 0;
    if (::read(fd, &more, 1) > 0) condition = std::error_condition(EFBIG, std::generic_category());
  }
  ::close(fd);
  return filled;
}

struct string_buffer {
  std::string text;
  void resize(std::size_t size, std::size_t) { text.resize(size); }
  char* data() { return text.data(); }
};

struct bytes_buffer {
  bytes read;
  void resize(std::size_t size, std::size_t filled) {
    std::unique_ptr<char[]> larger(new char[size]);
    if (filled > 0) std::copy_n(read.data.get(), filled, larger.get());
    read.data = std::move(larger);
  }
  char* data() { return read.data.get(); }
};

std::string read_text(const std::string& path, std::error_condition& condition, bool follow, std::uintmax_t largest) {
  string_buffer content;
  const std::size_t filled = read_whole(path, condition, follow, largest, content);
  content.text.resize(filled);
  return std::move(content.text);
}
}  // namespace

std::string to_string(const std::string& path, std::error_condition& condition, links how, std::uintmax_t largest) {
  const bool follow = how == links::followed;
  if (!openable(path, condition, follow)) return {};
  return read_text(path, condition, follow, largest);
}

std::string seen_file_to_string(const std::string& path, std::error_condition& condition, std::uintmax_t largest) {
  condition = {};
  return read_text(path, condition, true, largest);
}

bytes to_bytes(const std::string& path, std::error_condition& condition, links how) {
  const bool follow = how == links::followed;
  bytes_buffer content;
  if (!openable(path, condition, follow)) return std::move(content.read);
  content.read.size = read_whole(path, condition, follow, UINTMAX_MAX, content);
  return std::move(content.read);
}

bool is_regular_or_noted(const std::string& path) {
  struct stat status {};
  if (::stat(path.c_str(), &status) == 0) {
    if (S_ISREG(status.st_mode)) return true;
    if (S_ISDIR(status.st_mode)) return false;
  } else if (::lstat(path.c_str(), &status) != 0) {
    return false;  // nothing there
  }
  note_not_regular(path);
  return false;
}

void note_not_regular(const std::string& path) {
  lacuret::log::debug() << "left out, not a regular file: " << path << std::endl;
}

std::string to_string(const std::string& path) { return to_string(path, links::followed); }

std::string to_string(const std::string& path, links how) {
  std::error_condition condition;
  std::string content = to_string(path, condition, how);
  if (condition) throw machine_error("Reading File " + path + " error " + condition.message());
  return content;
}

std::string unique_temporary_name() {
  static std::atomic<unsigned> counter{0};
  static const unsigned long seed = std::random_device{}();
  return ".kuzo-tmp." + std::to_string(::getpid()) + "." + std::to_string(seed) + "." + std::to_string(counter++);
}

bool write_all(int fd, std::string_view content) {
  const char* data = content.data();
  size_t left = content.size();
  while (left > 0) {
    ssize_t n = ::write(fd, data, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (n == 0) {
      errno = ENOSPC;
      return false;
    }
    data += n;
    left -= static_cast<size_t>(n);
  }
  return true;
}

void from_string(const std::string& path, const std::string& content, std::error_condition& condition,
                 access mode) {
  from_string(path, content, condition, mode, flush::before_rename);
}

void from_string(const std::string& path, const std::string& content, std::error_condition& condition,
                 access mode, flush when) {
  condition = {};
  const fs::path target(path);
  if (target.has_parent_path()) {
    std::error_code made;
    fs::create_directories(target.parent_path(), made);
    if (made) {
      condition = made.default_error_condition();
      return;
    }
  }
  // The name is replaced, not what it leads to: a link committed in a cloned project, or planted by another user,
  // would otherwise have kuzo write over any file it may write, or turn a device node into a file when run as root.
  struct stat existing {};
  const bool keep_mode =
      mode == access::ordinary && ::lstat(target.c_str(), &existing) == 0 && S_ISREG(existing.st_mode);

  // A short name in the target's directory: rename within one directory is atomic.
  const fs::path temporary = target.parent_path() / unique_temporary_name();
  int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                  mode == access::secret ? 0600 : 0666);
  if (fd < 0) {
    condition = last_error();
    return;
  }
  // The first failure names the cause: a full disk, a read-only mount, a file size limit.
  const auto failed = [&] {
    if (!condition) condition = last_error();
    return false;
  };
  bool ok = !keep_mode || ::fchmod(fd, existing.st_mode & 07777) == 0 || failed();
  ok = ok && (write_all(fd, content) || failed());
  ok = (when == flush::left_to_the_system || ::fsync(fd) == 0 || failed()) && ok;
  ok = (::close(fd) == 0 || failed()) && ok;
  if (ok && ::rename(temporary.c_str(), target.c_str()) != 0) ok = failed();
  if (!ok) ::unlink(temporary.c_str());
}

void from_string(const std::string& path, const std::string& content, access mode) {
  std::error_condition condition;
  from_string(path, content, condition, mode);
  if (condition) throw machine_error("Writing File " + path + " error " + condition.message());
}

namespace {
thread_local unsigned long changed_writes = 0;
}

bool write_if_changed(const std::string& path, const std::string& content) {
  std::error_condition condition;
  std::string existing = to_string(path, condition, links::refused);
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
  const auto refuse = [&](int error) {
    throw fs::filesystem_error("cannot create directory", directory, std::error_code(error, std::generic_category()));
  };
  // Owner-only from its creation on, so no one can open it in between; an existing one is tightened.
  if (::mkdir(directory.c_str(), 0700) != 0 && errno != EEXIST) refuse(errno);
  // Through a descriptor of the folder itself: a link there is not followed to tighten (and fill) what it leads
  // to, and a folder of another user's is not one whose secrets stay the user's.
  const int fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) refuse(errno);
  struct stat status {};
  int error = ::fstat(fd, &status) != 0 ? errno : status.st_uid != ::geteuid() ? EPERM : 0;
  if (error == 0 && ::fchmod(fd, 0700) != 0) error = errno;
  ::close(fd);
  if (error != 0) refuse(error);
}

bool below_through_no_link(const std::filesystem::path& dir, const std::filesystem::path& path) {
  const auto relative = (dir / path).lexically_normal().lexically_relative(dir.lexically_normal());
  if (relative.empty() || relative == "." || *relative.begin() == "..") return false;
  std::filesystem::path walked = dir;
  for (const auto& element : relative.parent_path()) {
    walked /= element;
    struct stat status {};
    if (::lstat(walked.c_str(), &status) != 0 || !S_ISDIR(status.st_mode)) return false;
  }
  return true;
}
}  // namespace qeb::file
