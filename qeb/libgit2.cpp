#include "qeb/libgit2.hpp"

#include <git2.h>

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
}  // namespace

int init() {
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

int shutdown() { return git_libgit2_shutdown(); }
}  // namespace qeb::libgit2
