#include "convention/tree_walk.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <system_error>

#include "convention/build_step_failure.hpp"
#include "convention/cmake_text.hpp"

namespace lacuret {
namespace fs = std::filesystem;

namespace {
struct dir_closer {
  void operator()(DIR* dir) const { closedir(dir); }
};
using dir_handle = std::unique_ptr<DIR, dir_closer>;

std::error_code last_error() { return {errno, std::generic_category()}; }

// Opens a directory the way the standard iterator does: the root as given, the entries below it without
// following a symbolic link that took a directory's place.
dir_handle open_dir(int parent, const char* name, bool follow, std::error_code& ec) {
  const int fd = openat(parent, name, O_RDONLY | O_CLOEXEC | O_DIRECTORY | (follow ? 0 : O_NOFOLLOW));
  if (fd < 0) {
    ec = last_error();
    return nullptr;
  }
  DIR* dir = fdopendir(fd);
  if (dir == nullptr) {
    ec = last_error();
    close(fd);
  }
  return dir_handle(dir);
}

// A directory of the project that cannot be read ends the walk with one line naming it: the user can act on it.
[[noreturn]] void unreadable(const std::string& dir, const std::error_code& ec) {
  throw build_step_failure("cannot read the directory " + quoted_path(dir) + ": " + ec.message());
}

class walker {
 public:
  walker(const std::function<bool(const tree_entry&)>& visit, std::string root)
      : visit_(visit), path_(std::move(root)), relative_start_(path_.size()) {
    // Entries are the root joined with their relative path, as fs::path's operator/ joins them.
    if (!path_.empty() && path_.back() != '/') ++relative_start_;
  }

  void walk(DIR* dir) {
    const std::size_t base = path_.size();
    const bool separate = base != 0 && path_.back() != '/';
    for (;;) {
      errno = 0;
      const dirent* found = readdir(dir);
      if (found == nullptr) {
        if (errno != 0) unreadable(path_.substr(0, base), last_error());
        return;
      }
      const std::string_view name = found->d_name;
      if (name == "." || name == "..") continue;
      path_.resize(base);
      if (separate) path_ += '/';
      path_ += name;

      unsigned char type = found->d_type;
      if (type == DT_UNKNOWN) {
        struct stat status;
        if (fstatat(dirfd(dir), found->d_name, &status, AT_SYMLINK_NOFOLLOW) == 0) type = IFTODT(status.st_mode);
      }
      const tree_entry entry{path_, std::string_view(path_).substr(relative_start_), name, type == DT_LNK,
                             type == DT_DIR, type == DT_REG, dirfd(dir)};
      if (!visit_(entry) || !entry.is_directory) continue;

      std::error_code ec;
      const auto below = open_dir(dirfd(dir), found->d_name, false, ec);
      if (!below) unreadable(path_, ec);
      walk(below.get());
    }
  }

 private:
  const std::function<bool(const tree_entry&)>& visit_;
  std::string path_;
  std::size_t relative_start_;
};
}  // namespace

bool tree_entry::leads_to_directory() const {
  if (!is_symlink) return is_directory;
  std::error_code ec;
  return fs::is_directory(fs::path(path), ec);
}

bool tree_entry::leads_to_regular_file() const {
  if (!is_symlink) return is_regular_file;
  struct stat status;
  return fstatat(parent_fd, name.data(), &status, 0) == 0 && S_ISREG(status.st_mode);
}

void walk_tree(const fs::path& root, const std::function<bool(const tree_entry&)>& visit) {
  std::error_code ec;
  const auto dir = open_dir(AT_FDCWD, root.c_str(), true, ec);
  if (!dir) throw fs::filesystem_error("recursive directory iterator cannot open directory", root, ec);
  walker(visit, root.native()).walk(dir.get());
}
}  // namespace lacuret
