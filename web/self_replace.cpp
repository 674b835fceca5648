/*
 * Prepares the replacement of a program file and leaves the final step to a detached shell.
 * stage_beside makes sure that the new file is on the same file system as the target's directory,
 * copying it there if needed, so that the later mv can be a rename. start_delayed_swap then takes
 * the staged path and returns at once, while the shell waits and moves the file over the target.
 */
#include "web/self_replace.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <system_error>
#include <vector>

extern char** environ;

namespace upgrd::detail {
namespace fs = std::filesystem;

namespace {
// Reads errno, so it must be called straight after the failed system call.
[[noreturn]] void fail(const std::string& what) { throw std::system_error(errno, std::generic_category(), what); }

dev_t device_of(const fs::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) fail("stat " + path.string());
  return st.st_dev;
}

// Copies fresh into a new file in directory, with fresh's permission bits; returns its path.
fs::path copy_into(const fs::path& fresh, const fs::path& directory, const std::string& stem) {
  // mkstemp needs the six X at the very end and overwrites them in place, so name then holds the
  // real path, such as ".kuzo.upgrade-aB3dE9".
  std::string name = (directory / ("." + stem + ".upgrade-XXXXXX")).string();
  const int fd = ::mkstemp(name.data());
  if (fd < 0) fail("Cannot create a file beside " + (directory / stem).string());
  ::close(fd);
  const fs::path staged(name);
  std::error_code ec;
  // mkstemp has already created the file, so the copy must be allowed to overwrite it.
  fs::copy_file(fresh, staged, fs::copy_options::overwrite_existing, ec);
  if (!ec) fs::permissions(staged, fs::status(fresh).permissions(), ec);
  if (ec) {
    // A separate code keeps a failed removal from hiding the error that is thrown below.
    std::error_code ignored;
    fs::remove(staged, ignored);
    throw std::system_error(ec, "Cannot copy " + fresh.string() + " beside " + (directory / stem).string());
  }
  return staged;
}
}  // namespace

bool is_plain_component(const std::string& name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
         name.find('\0') == std::string::npos;
}

// lstat does not follow links, so a symbolic link is refused even if it points to an executable.
// Only the owner's execute bit counts.
bool is_regular_executable(const fs::path& file) {
  struct stat st {};
  return ::lstat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & S_IXUSR) != 0;
}

fs::path stage_beside(const fs::path& fresh, const fs::path& target) {
  // A bare file name has an empty parent path, which stands for the current directory. Write
  // access is checked on the directory because a rename changes its entries, not the old file.
  const fs::path directory = target.parent_path().empty() ? fs::path(".") : target.parent_path();
  if (::access(directory.c_str(), W_OK) != 0) fail("Cannot replace " + target.string());
  if (device_of(fresh) == device_of(directory)) return fresh;
  return copy_into(fresh, directory, target.filename().string());
}

void start_delayed_swap(const fs::path& fresh, const fs::path& target, unsigned delay_seconds) {
  // The paths travel as $1 and $2 instead of being pasted into the script, so spaces and quotes in
  // them are not parsed by the shell; "--" keeps a leading dash from being read as an option. The
  // word after the script becomes $0.
  const std::string script = "sleep " + std::to_string(delay_seconds) + "; mv -f -- \"$1\" \"$2\"";
  std::vector<std::string> words{"/bin/sh", "-c", script, "kuzo-upgrade", fresh.string(), target.string()};
  std::vector<char*> argv;
  // argv points into the strings of words, which must stay unchanged until posix_spawn returns.
  for (auto& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);

  posix_spawnattr_t attributes;
  posix_spawn_file_actions_t actions;
  posix_spawnattr_init(&attributes);
  posix_spawn_file_actions_init(&actions);
  // Its own session survives our end; streams on /dev/null keep callers that read our output from waiting.
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  // posix_spawn returns the error number instead of setting errno, so fail cannot be used here.
  // Success means only that the shell started; a later failure of mv is not reported.
  const int result = ::posix_spawn(&pid, "/bin/sh", &actions, &attributes, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  if (result != 0) throw std::system_error(result, std::generic_category(), "Cannot start /bin/sh");
}
}  // namespace upgrd::detail
