/*
 * Marks this process as a remote build with the full tool set, then passes the last command-line
 * word and kuzo_main to the online services.
 */
#include <string>

#include "app/dispatch.hpp"
#include "app/kuzo_main.hpp"
#include "app/online_services.hpp"
#include "qeb/env.hpp"
#include "qeb/process_globals.hpp"

namespace kuzo::cli {
int handle_remote_procedure(dispatch_context& context) {
  // Set before the hand-over: kuzo_main reads the remote flag as it starts, and settle_distro_mode
  // prefers this variable to the mode file and the option.
  lacuret::set_env("KUZO_DISTRO_MODE", "all");
  lacuret::is_remote_build = true;
  const std::string word = context.argv[context.argc - 1];
  return online_services().run_remote_procedures(word, context.argv[0], kuzo_main);
}
}  // namespace kuzo::cli
