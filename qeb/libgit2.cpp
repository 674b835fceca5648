#include "qeb/libgit2.hpp"

#include <fcntl.h>
#include <git2.h>
#include <sys/stat.h>

#include <cerrno>
#include <mutex>
#include <stdexcept>
#include <string>
#include <string_view>

namespace {
// Set while libgit2 starts on this thread.
thread_local bool starting_libgit2 = false;

bool is_certificate_location(std::string_view path) {
  auto ends_with = [&](std::string_view end) {
    return path.size() >= end.size() && path.compare(path.size() - end.size(), end.size(), end) == 0;
  };
  return path.rfind("/etc/ssl/", 0) == 0 || path.rfind("/etc/pki/", 0) == 0 || ends_with(".crt") ||
         ends_with(".pem");
}
}  // namespace

// libgit2's start-up parses the system's whole certificate bundle (about 10 ms on every command) for TLS that the
// ignore engine, its only user here, never opens. Its one way to the bundle is a stat() of the location built
// into it; while libgit2 starts on this thread, such a location does not exist. Every other stat() is the C
// library's own.
extern "C" int stat(const char* __restrict path, struct stat* __restrict status) noexcept {
  if (starting_libgit2 && is_certificate_location(path)) {
    errno = ENOENT;
    return -1;
  }
  return ::fstatat(AT_FDCWD, path, status, 0);
}

namespace qeb::libgit2 {
namespace {
void check(int rc, const char* what) {
  if (rc >= 0) return;
  const git_error* error = git_error_last();
  throw std::runtime_error(std::string("libgit2 ") + what + " failed: " +
                           (error != nullptr && error->message != nullptr ? error->message : "unknown error"));
}

int start() {
  starting_libgit2 = true;
  const int count = git_libgit2_init();
  starting_libgit2 = false;
  check(count, "initialisation");
  try {
    // Set after every init: the last shutdown resets the options.
    check(git_libgit2_opts(GIT_OPT_SET_OWNER_VALIDATION, 0), "owner validation switch");
    for (const int level : {GIT_CONFIG_LEVEL_SYSTEM, GIT_CONFIG_LEVEL_XDG, GIT_CONFIG_LEVEL_GLOBAL,
                            GIT_CONFIG_LEVEL_PROGRAMDATA})
      check(git_libgit2_opts(GIT_OPT_SET_SEARCH_PATH, level, ""), "configuration search path");
  } catch (...) {
    git_libgit2_shutdown();
    throw;
  }
  return count;
}

std::mutex sessions_mutex;
command_session* innermost_session = nullptr;
}  // namespace

int init() {
  const int count = start();
  const std::lock_guard lock(sessions_mutex);
  if (innermost_session != nullptr && !innermost_session->held_) {
    try {
      start();  // the session's own hold: libgit2 is up already, so this one costs nothing
    } catch (...) {
      git_libgit2_shutdown();
      throw;
    }
    innermost_session->held_ = true;
  }
  return count;
}

int shutdown() { return git_libgit2_shutdown(); }

command_session::command_session() {
  const std::lock_guard lock(sessions_mutex);
  outer_ = innermost_session;
  innermost_session = this;
}

command_session::~command_session() {
  bool held = false;
  {
    const std::lock_guard lock(sessions_mutex);
    held = held_;
    // One session per command, and an inner command ends before the one that runs it.
    if (innermost_session == this) innermost_session = outer_;
  }
  if (held) shutdown();
}
}  // namespace qeb::libgit2
