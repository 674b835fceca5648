#include "qeb/owned_folder.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

namespace qeb::file {
namespace {
// The folders on the way to a name below an open folder, each opened from the one before it: a link or anything
// but a folder at any step ends the walk, whatever another process renames meanwhile.
class way {
 public:
  way(int top, std::string_view relative) {
    if (!owned_folder::is_plain_relative(relative)) {
      errno = EINVAL;
      return;
    }
    if (top < 0) {
      errno = EBADF;
      return;
    }
    folders_.push_back(top);
    std::size_t start = 0;
    for (std::size_t slash; (slash = relative.find('/', start)) != std::string_view::npos; start = slash + 1) {
      names_.emplace_back(relative.substr(start, slash - start));
      const int next = ::openat(folders_.back(), names_.back().c_str(),
                                O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (next < 0) {
        if (errno == ELOOP) errno = ENOTDIR;
        return;
      }
      folders_.push_back(next);
    }
    names_.emplace_back(relative.substr(start));
    complete_ = true;
  }
  ~way() {
    for (std::size_t i = 1; i < folders_.size(); ++i) ::close(folders_[i]);
  }
  way(const way&) = delete;
  way& operator=(const way&) = delete;

  bool complete() const { return complete_; }
  // The folder holding the last name, and that name.
  int holder() const { return folders_.back(); }
  const char* name() const { return names_.back().c_str(); }
  // The folders below the top one, deepest first: its holder and its name.
  std::size_t depth() const { return folders_.empty() ? 0 : folders_.size() - 1; }
  int holder_of_folder(std::size_t level) const { return folders_[level - 1]; }
  const char* name_of_folder(std::size_t level) const { return names_[level - 1].c_str(); }

 private:
  std::vector<int> folders_;
  std::vector<std::string> names_;
  bool complete_ = false;
};
}  // namespace

namespace {
// Removes `name` in the open folder `at`, and what it holds when it is a folder: a link is removed, not followed,
// and a folder is emptied through a descriptor of its own. The first failure's errno stays.
bool remove_tree(int at, const char* name) {
  if (::unlinkat(at, name, 0) == 0 || errno == ENOENT) return true;
  if (errno != EISDIR && errno != EPERM) return false;
  const int folder = ::openat(at, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (folder < 0) return errno == ENOENT;
  DIR* listing = ::fdopendir(folder);
  if (listing == nullptr) {
    ::close(folder);
    return false;
  }
  bool removed = true;
  int first_error = 0;
  std::vector<std::string> names;
  while (const dirent* entry = ::readdir(listing)) {
    const std::string_view inside = entry->d_name;
    if (inside != "." && inside != "..") names.emplace_back(inside);
  }
  for (const auto& inside : names)
    if (!remove_tree(folder, inside.c_str()) && removed) {
      removed = false;
      first_error = errno;
    }
  ::closedir(listing);
  if (removed && ::unlinkat(at, name, AT_REMOVEDIR) != 0 && errno != ENOENT) return false;
  if (!removed) errno = first_error;
  return removed;
}
}  // namespace

owned_folder::owned_folder(const std::filesystem::path& path)
    : fd_(::open(path.empty() ? "." : path.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC)),
      open_error_(fd_ < 0 ? errno : 0) {}

owned_folder::~owned_folder() {
  if (fd_ >= 0) ::close(fd_);
}

bool owned_folder::is_plain_relative(std::string_view relative) {
  if (relative.empty() || relative.find('\0') != std::string_view::npos) return false;
  std::size_t start = 0;
  while (true) {
    const std::size_t slash = relative.find('/', start);
    const std::string_view name = relative.substr(start, slash == std::string_view::npos ? slash : slash - start);
    if (name.empty() || name == "." || name == "..") return false;
    if (slash == std::string_view::npos) return true;
    start = slash + 1;
  }
}

std::optional<struct stat> owned_folder::status(std::string_view relative) const {
  const way to(fd_, relative);
  struct stat status {};
  if (!to.complete() || ::fstatat(to.holder(), to.name(), &status, AT_SYMLINK_NOFOLLOW) != 0) return std::nullopt;
  return status;
}

bool owned_folder::remove(std::string_view relative) const {
  const way to(fd_, relative);
  return to.complete() && ::unlinkat(to.holder(), to.name(), 0) == 0;
}

bool owned_folder::remove_all(std::string_view relative) const {
  if (fd_ < 0) {
    errno = open_error_;
    return open_error_ == ENOENT;
  }
  const way to(fd_, relative);
  if (!to.complete()) return errno == ENOENT;
  return remove_tree(to.holder(), to.name());
}

void owned_folder::remove_empty_folders_above(std::string_view relative) const {
  const way to(fd_, relative);
  // As far as the walk came: a folder a link replaced since ends it.
  for (std::size_t level = to.depth(); level > 0; --level)
    if (::unlinkat(to.holder_of_folder(level), to.name_of_folder(level), AT_REMOVEDIR) != 0) break;
}

bool owned_folder::set_modification_time(std::string_view relative, const timespec& time) const {
  const way to(fd_, relative);
  const timespec times[2] = {{0, UTIME_OMIT}, time};
  return to.complete() && ::utimensat(to.holder(), to.name(), times, AT_SYMLINK_NOFOLLOW) == 0;
}
}  // namespace qeb::file
