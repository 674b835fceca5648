#pragma once
#include <git2.h>

#include <string>

namespace qeb::libgit2 {
// The libgit2 functions kuzo calls. libgit2, and the dozen libraries it needs, is loaded when first needed rather
// than by every command at start-up: most commands, and a build whose ignore answers are kept, never need it.
struct functions {
  decltype(&::git_libgit2_init) libgit2_init;
  decltype(&::git_libgit2_shutdown) libgit2_shutdown;
  decltype(&::git_libgit2_opts) libgit2_opts;
  decltype(&::git_error_last) error_last;
  decltype(&::git_repository_open_ext) repository_open_ext;
  decltype(&::git_repository_init_options_init) repository_init_options_init;
  decltype(&::git_repository_init_ext) repository_init_ext;
  decltype(&::git_repository_config) repository_config;
  decltype(&::git_repository_free) repository_free;
  decltype(&::git_config_set_string) config_set_string;
  decltype(&::git_config_free) config_free;
  decltype(&::git_ignore_add_rule) ignore_add_rule;
  decltype(&::git_ignore_path_is_ignored) ignore_path_is_ignored;
};

// Loads libgit2 on the first call; throws a runtime error "libgit2 could not be loaded: ..." without it.
const functions& api();
// The file the loaded libgit2 came from, as the dynamic loader found it; loads it.
std::string library_file();
}  // namespace qeb::libgit2
