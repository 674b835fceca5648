#include "qeb/embedded_module.hpp"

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
#include <system_error>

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

// A folder that holds the copy, or the one holding that: the user's own, and writable by no one else.
void check_private(const fs::path& folder, const struct stat& status) {
  if (status.st_uid != ::geteuid())
    throw machine_error(folder.string() + " is owned by user " + std::to_string(status.st_uid) + ", not by user " +
                        std::to_string(::geteuid()));
  if ((status.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
    char mode[8];
    std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(status.st_mode & 07777));
    throw machine_error(folder.string() + " may be written by others than its owner (mode " + mode + ")");
  }
}

// `dir`, made owner-only when missing, once it and its parent pass the checks.
void prepare_private_dir(const fs::path& dir) {
  const fs::path parent = dir.has_parent_path() ? dir.parent_path() : fs::path(".");
  fs::create_directories(parent);
  struct stat status {};
  // The tool home may be a link the user made; what it leads to is checked.
  if (::stat(parent.c_str(), &status) != 0) throw machine_error(system_error(parent, errno));
  check_private(parent, status);
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) throw machine_error(system_error(dir, errno));
  if (::lstat(dir.c_str(), &status) != 0) throw machine_error(system_error(dir, errno));
  if (S_ISLNK(status.st_mode)) throw machine_error(dir.string() + " is a symbolic link, not a folder");
  if (!S_ISDIR(status.st_mode)) throw machine_error(system_error(dir, ENOTDIR));
  check_private(dir, status);
}

// The folder a run made for its copy: "<process id>.<six characters>".
bool made_by_a_run_that_ended(const std::string& name) {
  const auto dot = name.find('.');
  if (dot == 0 || dot == std::string::npos || name.size() - dot != 7) return false;
  if (name.find_first_not_of("0123456789") != dot) return false;
  const long pid = std::strtol(name.c_str(), nullptr, 10);
  return pid > 0 && ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH;
}

// What earlier runs left: copies kept by earlier versions ("<sha1>.so") and the folders of runs stopped before they
// removed theirs. Only kuzo writes there: a link, or anything of another user's, was put there by someone else and
// is neither followed nor removed.
void remove_old_copies(const fs::path& dir) {
  for (const auto& entry : fs::directory_iterator(dir)) {
    const fs::path& path = entry.path();
    struct stat status {};
    if (::lstat(path.c_str(), &status) != 0) continue;  // gone meanwhile
    if (S_ISLNK(status.st_mode)) throw machine_error(path.string() + " is a symbolic link kuzo did not make");
    if (status.st_uid != ::geteuid())
      throw machine_error(path.string() + " is owned by user " + std::to_string(status.st_uid) +
                          ", kuzo did not make it");
    std::error_code ignored;
    if (S_ISREG(status.st_mode) && path.extension() == ".so")
      fs::remove(path, ignored);
    else if (S_ISDIR(status.st_mode) && made_by_a_run_that_ended(path.filename().string()))
      fs::remove_all(path, ignored);
  }
}

void write_copy(const image& module, const fs::path& copy) {
  const int fd = ::open(copy.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) throw machine_error(system_error(copy, errno));
  int error = qeb::file::write_all(fd, module.bytes) ? 0 : errno;
  if (::close(fd) != 0 && error == 0) error = errno;
  if (error != 0) throw machine_error(system_error(copy, error));
}
}  // namespace

namespace detail {
std::function<void(const fs::path& copy)> before_loading;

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
  prepare_private_dir(dir);
  remove_old_copies(dir);
  // Made for this process alone, by name unknown in advance: no other copy is ever looked up, checked or loaded.
  std::string folder_name = (dir / (std::to_string(::getpid()) + ".XXXXXX")).string();
  if (::mkdtemp(folder_name.data()) == nullptr) throw machine_error(system_error(dir, errno));
  const fs::path folder(folder_name);
  const fs::path copy = folder / (std::string(module.sha1) + ".so");
  void* handle = nullptr;
  std::string refusal;
  try {
    write_copy(module, copy);
    if (before_loading) before_loading(copy);
    handle = dlopen(copy.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) refusal = open_error();
  } catch (const std::exception& e) {
    refusal = e.what();
  }
  // The loader maps the file when it opens it: it needs the name no longer.
  std::error_code ignored;
  fs::remove_all(folder, ignored);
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
