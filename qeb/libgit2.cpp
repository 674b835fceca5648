#include "qeb/libgit2.hpp"

#include <git2.h>

#include <mutex>
#include <stdexcept>
#include <string>

namespace qeb::libgit2 {
namespace {
void check(int rc, const char* what) {
  if (rc >= 0) return;
  const git_error* error = git_error_last();
  throw std::runtime_error(std::string("libgit2 ") + what + " failed: " +
                           (error != nullptr && error->message != nullptr ? error->message : "unknown error"));
}

int start() {
  const int count = git_libgit2_init();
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
