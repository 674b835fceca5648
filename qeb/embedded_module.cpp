#include "qeb/embedded_module.hpp"

#include <dlfcn.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

#include "qeb/file.hpp"
#include "qeb/machine_error.hpp"

namespace qeb::embedded_module {
namespace {
std::string open_error() {
  const char* error = dlerror();
  return error != nullptr ? error : "unknown error";
}
}  // namespace

namespace detail {
void* load_from_memory_file(const image& module, std::string& refusal) {
  // Close-on-exec: the programs kuzo starts have no use for it.
  const int fd = ::memfd_create("kuzo-module", MFD_CLOEXEC);
  if (fd < 0) {
    refusal = std::string("no memory file: ") + std::strerror(errno);
    return nullptr;
  }
  void* handle = nullptr;
  if (!qeb::file::write_all(fd, module.bytes)) {
    refusal = std::string("memory file not written: ") + std::strerror(errno);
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

std::filesystem::path private_file(const image& module, const std::filesystem::path& dir) {
  return dir / (std::string(module.sha1) + ".so");
}

void* load_from_private_file(const image& module, const std::filesystem::path& dir) {
  const std::filesystem::path file = private_file(module, dir);
  qeb::file::create_secret_directory(dir.string());
  // Written by another kuzo of this build, or left by an earlier run: used only while it holds exactly our bytes.
  std::error_condition unread;
  if (qeb::file::to_string(file.string(), unread) != module.bytes)
    qeb::file::from_string(file.string(), std::string(module.bytes), qeb::file::access::secret);
  void* handle = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) throw qeb::machine_error(open_error());
  return handle;
}
}  // namespace detail

void* load(const image& module, const std::filesystem::path& private_dir, const std::string& what) {
  std::string refusal;
  if (void* handle = detail::load_from_memory_file(module, refusal)) return handle;
  try {
    return detail::load_from_private_file(module, private_dir);
  } catch (const std::exception& e) {
    throw qeb::machine_error(what + " could not be loaded from memory (" + refusal + ") nor from " +
                             detail::private_file(module, private_dir).string() + " (" + e.what() + ")");
  }
}
}  // namespace qeb::embedded_module
