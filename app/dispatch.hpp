#pragma once
#include <string>
#include <vector>

#include "app/command_line.hpp"

namespace kuzo::cli {
// What a branch gets: the raw words, the checked command line and the start sequence's results.
struct dispatch_context {
  int argc;
  char** argv;
  command_line& cli;
  std::string version;
  std::string distro_mode;
};

using branch_handler = int (*)(dispatch_context&);

struct branch_t {
  const char* name;
  bool (*matches)(const dispatch_context&);
  branch_handler handle;
};

// The branches in the order they are tried; the last one takes every word.
const std::vector<branch_t>& dispatch_table();
const branch_t& choose_branch(const dispatch_context& context);

// One handler per branch.
int handle_build(dispatch_context& context);
int handle_envzip(dispatch_context& context);
int handle_dot_run(dispatch_context& context);
int handle_remote_procedure(dispatch_context& context);
int handle_connect(dispatch_context& context);
int handle_run(dispatch_context& context);
int handle_help(dispatch_context& context);
int handle_cmaketpl(dispatch_context& context);
int handle_ci(dispatch_context& context);
int handle_local_build(dispatch_context& context);
int handle_unmatched(dispatch_context& context);
}  // namespace kuzo::cli
