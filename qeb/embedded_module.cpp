#include "qeb/embedded_module.hpp"

#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <random>
#include <system_error>
#include <utility>
#include <vector>

#include "qeb/file.hpp"
#include "qeb/machine_error.hpp"

// Known to kernels from 6.3 on; older ones refuse the flag, and make every memory file executable.
#ifndef MFD_EXEC
#define MFD_EXEC 0x0010U
#endif

namespace qeb::embedded_module {
namespace fs = std::filesystem;

namespace {
std::string open_error() {
  const char* error = dlerror();
  return error != nullptr ? error : "unknown error";
}

std::string system_error(const fs::path& path, int error) { return path.string() + ": " + std::strerror(error); }

int memory_file() {
  // Executable by request where the kernel knows the flag, rather than by a default the machine may change. A kernel
  // that refuses executable ones (vm.memfd_noexec=2) still lets the loader map one made without it.
  const int fd = ::memfd_create("kuzo-module", MFD_CLOEXEC | MFD_ALLOW_SEALING | MFD_EXEC);
  if (fd >= 0 || (errno != EINVAL && errno != EACCES)) return fd;
  return ::memfd_create("kuzo-module", MFD_CLOEXEC | MFD_ALLOW_SEALING);
}

// A descriptor closed when it leaves scope.
class descriptor {
 public:
  explicit descriptor(int fd = -1) : fd_(fd) {}
  ~descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  descriptor(descriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  descriptor& operator=(descriptor&& other) noexcept {
    std::swap(fd_, other.fd_);
    return *this;
  }
  int get() const { return fd_; }

 private:
  int fd_;
};

std::string mode_text(const struct stat& status) {
  char mode[8];
  std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(status.st_mode & 07777));
  return mode;
}

// A folder that holds the copy, or the one holding that: the user's own, and writable by no one else.
void check_private(const fs::path& folder, const struct stat& status) {
  if (status.st_uid != ::geteuid())
    throw machine_error(folder.string() + " is owned by user " + std::to_string(status.st_uid) + ", not by user " +
                        std::to_string(::geteuid()));
  if ((status.st_mode & (S_IWGRP | S_IWOTH)) != 0)
    throw machine_error(folder.string() + " may be written by others than its owner (mode " + mode_text(status) + ")");
}

// A folder above the tool home, checked as ssh checks the folders above a key: root's or the user's, and writable
// by no one else unless only the owner of a name may rename it (the sticky bit of /tmp). Anyone else could rename
// the tool home away and put another in its place.
void check_ancestor(const fs::path& folder, const struct stat& status) {
  if (status.st_uid != 0 && status.st_uid != ::geteuid())
    throw machine_error(folder.string() + " is owned by user " + std::to_string(status.st_uid) +
                        ", not by root or user " + std::to_string(::geteuid()));
  if ((status.st_mode & (S_IWGRP | S_IWOTH)) != 0 && (status.st_mode & S_ISVTX) == 0)
    throw machine_error(folder.string() + " may be written by others than its owner (mode " + mode_text(status) + ")");
}

struct identity {
  dev_t device;
  ino_t inode;
  bool operator==(const identity&) const = default;
};

identity identity_of(const struct stat& status) { return {status.st_dev, status.st_ino}; }

// Opens `name` in the folder `at` as a folder, never through a link, with its status.
descriptor open_folder(int at, const fs::path& shown, const char* name, struct stat& status) {
  descriptor fd(::openat(at, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (fd.get() < 0) {
    const int error = errno;
    struct stat link {};
    if (error == ELOOP || (::fstatat(at, name, &link, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(link.st_mode)))
      throw machine_error(shown.string() + " is a symbolic link, not a folder");
    throw machine_error(system_error(shown, error));
  }
  if (::fstat(fd.get(), &status) != 0) throw machine_error(system_error(shown, errno));
  return fd;
}

// The way from the root of the file system down to a folder, every folder on it opened from the one above it: what
// the loader will find by name is what these descriptors hold as long as no one may rename a folder on the way.
struct folder_way {
  fs::path path;  // without links: the loader must follow none either
  std::vector<identity> folders;
  descriptor last;
};

// The tool home, reached from the root, each folder above it checked as ssh would and the home as a private folder.
folder_way open_home(const fs::path& home) {
  folder_way way;
  way.path = fs::canonical(home);  // the tool home may be a link the user made; what it leads to is checked
  struct stat status {};
  way.last = open_folder(AT_FDCWD, "/", "/", status);
  way.folders.push_back(identity_of(status));
  fs::path walked = "/";
  for (const auto& name : way.path.relative_path()) {
    check_ancestor(walked, status);
    walked /= name;
    way.last = open_folder(way.last.get(), walked, name.c_str(), status);
    way.folders.push_back(identity_of(status));
  }
  check_private(walked, status);
  return way;
}

// Whether the way to `path` still leads through the same folders to the same file.
bool still_leads_to(const folder_way& way, const fs::path& path, const identity& file) {
  descriptor at(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
  struct stat status {};
  std::size_t level = 0;
  if (at.get() < 0 || ::fstat(at.get(), &status) != 0 || identity_of(status) != way.folders[level++]) return false;
  const fs::path relative = path.relative_path();
  for (auto name = relative.begin(); name != relative.end(); ++name) {
    const bool last = std::next(name) == relative.end();
    descriptor next(::openat(at.get(), name->c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC | (last ? 0 : O_DIRECTORY)));
    if (next.get() < 0 || ::fstat(next.get(), &status) != 0) return false;
    const identity expected = last ? file : level < way.folders.size() ? way.folders[level] : identity{};
    if (identity_of(status) != expected) return false;
    ++level;
    at = std::move(next);
  }
  return level == way.folders.size() + 1;
}

// The folder a run made for its copy: "<process id>.<six characters>".
bool made_by_a_run_that_ended(const std::string& name) {
  const auto dot = name.find('.');
  if (dot == 0 || dot == std::string::npos || name.size() - dot != 7) return false;
  if (name.find_first_not_of("0123456789") != dot) return false;
  const long pid = std::strtol(name.c_str(), nullptr, 10);
  return pid > 0 && ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH;
}

// The names in an open folder.
std::vector<std::string> names_in(int folder) {
  std::vector<std::string> names;
  DIR* listing = ::fdopendir(::dup(folder));
  if (listing == nullptr) return names;
  ::rewinddir(listing);
  while (const dirent* entry = ::readdir(listing)) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  ::closedir(listing);
  return names;
}

// Removes a folder a run left, and what is in it, from descriptors: a link in it is removed, never followed.
void remove_left_folder(int at, const std::string& name) {
  const descriptor folder(::openat(at, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (folder.get() < 0) return;
  for (const auto& inside : names_in(folder.get())) {
    struct stat status {};
    if (::fstatat(folder.get(), inside.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (S_ISDIR(status.st_mode))
      remove_left_folder(folder.get(), inside);
    else
      ::unlinkat(folder.get(), inside.c_str(), 0);
  }
  ::unlinkat(at, name.c_str(), AT_REMOVEDIR);
}

// What earlier runs left: copies kept by earlier versions ("<sha1>.so") and the folders of runs stopped before they
// removed theirs. Only kuzo writes there: a link, or anything of another user's, was put there by someone else and
// is neither followed nor removed.
void remove_old_copies(int modules, const fs::path& dir) {
  for (const auto& name : names_in(modules)) {
    const fs::path path = dir / name;
    struct stat status {};
    if (::fstatat(modules, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) continue;  // gone meanwhile
    if (S_ISLNK(status.st_mode)) throw machine_error(path.string() + " is a symbolic link kuzo did not make");
    if (status.st_uid != ::geteuid())
      throw machine_error(path.string() + " is owned by user " + std::to_string(status.st_uid) +
                          ", kuzo did not make it");
    if (S_ISREG(status.st_mode) && path.extension() == ".so")
      ::unlinkat(modules, name.c_str(), 0);
    else if (S_ISDIR(status.st_mode) && made_by_a_run_that_ended(name))
      remove_left_folder(modules, name);
  }
}

// A folder of this process's own in `modules`, by a name no one knows in advance: "<process id>.<six characters>".
std::string make_own_folder(int modules, const fs::path& dir) {
  static const char letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  std::random_device source;
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string name = std::to_string(::getpid()) + ".";
    for (int i = 0; i < 6; ++i) name += letters[source() % (sizeof letters - 1)];
    if (::mkdirat(modules, name.c_str(), 0700) == 0) return name;
    if (errno != EEXIST) throw machine_error(system_error(dir, errno));
  }
  throw machine_error(system_error(dir, EEXIST));
}

identity write_copy(const image& module, int folder, const fs::path& copy) {
  const descriptor fd(::openat(folder, copy.filename().c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                               0600));
  if (fd.get() < 0) throw machine_error(system_error(copy, errno));
  struct stat status {};
  if (!qeb::file::write_all(fd.get(), module.bytes) || ::fstat(fd.get(), &status) != 0)
    throw machine_error(system_error(copy, errno));
  return identity_of(status);
}

void after(std::string_view step) {
  if (detail::after_step) detail::after_step(step);
}
}  // namespace

namespace detail {
std::function<void(const fs::path& copy)> before_loading;
std::function<void(std::string_view step)> after_step;

void* load_from_memory_file(const image& module, std::string& refusal) {
  // Close-on-exec: the programs kuzo starts have no use for it.
  const int fd = memory_file();
  if (fd < 0) {
    refusal = std::string("no memory file: ") + std::strerror(errno);
    return nullptr;
  }
  void* handle = nullptr;
  if (!qeb::file::write_all(fd, module.bytes)) {
    refusal = std::string("memory file not written: ") + std::strerror(errno);
  } else if (::fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL) != 0) {
    // Sealed, nothing can change the bytes once the loader has looked at them.
    refusal = std::string("memory file not sealed: ") + std::strerror(errno);
  } else {
    const std::string path = "/proc/self/fd/" + std::to_string(fd);
    handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) refusal = open_error();
  }
  // A loaded module keeps its memory file open for good: the loader knows it by the path /proc/self/fd/<n>, and
  // a number given again to another module's file would make the loader return this module for that one.
  if (handle == nullptr) ::close(fd);
  return handle;
}

void* load_from_private_file(const image& module, const fs::path& dir) {
  const fs::path home = dir.has_parent_path() ? dir.parent_path() : fs::path(".");
  fs::create_directories(home);
  folder_way way = open_home(home);
  after("home checked");
  const std::string modules_name = dir.filename().string();
  if (::mkdirat(way.last.get(), modules_name.c_str(), 0700) != 0 && errno != EEXIST)
    throw machine_error(system_error(dir, errno));
  struct stat status {};
  const descriptor modules = open_folder(way.last.get(), dir, modules_name.c_str(), status);
  check_private(dir, status);
  way.path /= modules_name;
  way.folders.push_back(identity_of(status));
  after("modules opened");
  remove_old_copies(modules.get(), dir);
  after("old copies removed");
  // Made for this process alone, by name unknown in advance: no other copy is ever looked up, checked or loaded.
  const std::string folder_name = make_own_folder(modules.get(), dir);
  const fs::path folder = dir / folder_name;
  void* handle = nullptr;
  std::string refusal;
  try {
    const descriptor own = open_folder(modules.get(), folder, folder_name.c_str(), status);
    way.path /= folder_name;
    way.folders.push_back(identity_of(status));
    after("folder made");
    const fs::path copy = folder / (std::string(module.sha1) + ".so");
    const identity written = write_copy(module, own.get(), copy);
    after("copy written");
    if (before_loading) before_loading(copy);
    // The loader takes a name: it is the name of what was written only while every folder on the way is the one
    // written through, and no one but the user and root may rename those.
    const fs::path loaded = way.path / copy.filename();
    if (!still_leads_to(way, loaded, written)) {
      refusal = loaded.string() + " is no longer the copy kuzo wrote: it or a folder on its way was moved";
    } else {
      handle = dlopen(loaded.c_str(), RTLD_NOW | RTLD_LOCAL);
      if (handle == nullptr) refusal = open_error();
    }
    // The loader maps the file when it opens it: it needs the name no longer.
    ::unlinkat(own.get(), copy.filename().c_str(), 0);
  } catch (const std::exception& e) {
    refusal = e.what();
  }
  remove_left_folder(modules.get(), folder_name);
  if (handle == nullptr) throw machine_error(refusal);
  return handle;
}
}  // namespace detail

void* load(const image& module, const fs::path& private_dir, const std::string& what) {
  std::string refusal;
  if (void* handle = detail::load_from_memory_file(module, refusal)) return handle;
  try {
    return detail::load_from_private_file(module, private_dir);
  } catch (const std::exception& e) {
    throw qeb::machine_error(what + " could not be loaded from memory (" + refusal + ") nor from a copy in " +
                             private_dir.string() + " (" + e.what() + ")");
  }
}
}  // namespace qeb::embedded_module
