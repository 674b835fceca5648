/*
 * Loads libgit2 at run time and keeps count of its initialisations. init() takes a count through
 * start(), which also sets the options, and the first init within a command_session takes a second
 * count for that session. This keeps libgit2 up between separate init and shutdown pairs until the
 * session's destructor gives its count back. sessions_mutex guards the chain of sessions and their
 * held_ flags.
 */
#include "qeb/libgit2.hpp"

#include <dlfcn.h>

#include <mutex>
#include <stdexcept>
#include <string>

#include "qeb/libgit2_api.hpp"
#include "qeb/shared_library.hpp"

namespace qeb::libgit2 {
const functions& api() {
  // Initialised once, even when threads race here; if loading throws, the next call tries again.
  static const functions loaded = [] {
    namespace so = qeb::shared_library;
    const std::string what = "libgit2";
    void* library = so::open("libgit2.so." LIBGIT2_SOVERSION, what);
    functions f{};
    so::bind(library, "git_libgit2_init", f.libgit2_init, what);
    so::bind(library, "git_libgit2_shutdown", f.libgit2_shutdown, what);
    so::bind(library, "git_libgit2_opts", f.libgit2_opts, what);
    so::bind(library, "git_error_last", f.error_last, what);
    so::bind(library, "git_repository_open_ext", f.repository_open_ext, what);
    so::bind(library, "git_repository_init_options_init", f.repository_init_options_init, what);
    so::bind(library, "git_repository_init_ext", f.repository_init_ext, what);
    so::bind(library, "git_repository_config", f.repository_config, what);
    so::bind(library, "git_repository_free", f.repository_free, what);
    so::bind(library, "git_config_set_string", f.config_set_string, what);
    so::bind(library, "git_config_free", f.config_free, what);
    so::bind(library, "git_ignore_add_rule", f.ignore_add_rule, what);
    so::bind(library, "git_ignore_path_is_ignored", f.ignore_path_is_ignored, what);
    return f;
  }();
  return loaded;
}

std::string library_file() {
  // Any function of the library would do: dladdr finds the loaded file that contains the address.
  Dl_info info{};
  if (::dladdr(reinterpret_cast<void*>(api().ignore_path_is_ignored), &info) == 0 || info.dli_fname == nullptr)
    return {};
  return info.dli_fname;
}

namespace {
void check(int rc, const char* what) {
  // Success is any value from zero up, since libgit2_init returns a count.
  if (rc >= 0) return;
  const git_error* error = api().error_last();
  throw std::runtime_error(std::string("libgit2 ") + what + " failed: " +
                           (error != nullptr && error->message != nullptr ? error->message : "unknown error"));
}

int start() {
  const int count = api().libgit2_init();
  // Outside the try block: a failed initialisation leaves no count to give back.
  check(count, "initialisation");
  try {
    // Set after every init: the last shutdown resets the options.
    check(api().libgit2_opts(GIT_OPT_SET_OWNER_VALIDATION, 0), "owner validation switch");
    for (const int level : {GIT_CONFIG_LEVEL_SYSTEM, GIT_CONFIG_LEVEL_XDG, GIT_CONFIG_LEVEL_GLOBAL,
                            GIT_CONFIG_LEVEL_PROGRAMDATA})
      check(api().libgit2_opts(GIT_OPT_SET_SEARCH_PATH, level, ""), "configuration search path");
  } catch (...) {
    // Gives back the count taken above. The error text is already copied into the exception, so
    // the shutdown cannot spoil it.
    api().libgit2_shutdown();
    throw;
  }
  return count;
}

std::mutex sessions_mutex;
// Head of a chain linked through outer_; null while no session exists.
command_session* innermost_session = nullptr;
}  // namespace

int init() {
  const int count = start();
  const std::lock_guard lock(sessions_mutex);
  // From zero, the caller's start makes the count 1 and the session's makes it 2; the caller's
  // shutdown then leaves 1, and the session's end 0.
  if (innermost_session != nullptr && !innermost_session->held_) {
    try {
      start();  // the session's own hold: libgit2 is up already, so this one costs nothing
    } catch (...) {
      // The failed start released its own count; this releases the caller's, so an init that
      // throws holds nothing.
      api().libgit2_shutdown();
      throw;
    }
    innermost_session->held_ = true;
  }
  return count;
}

int shutdown() { return api().libgit2_shutdown(); }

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
  // Runs after the lock is released, so other threads' sessions do not wait for libgit2 to shut
  // down.
  if (held) shutdown();
}
}  // namespace qeb::libgit2
