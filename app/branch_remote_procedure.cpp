#include "app/dispatch.hpp"
#include "app/kuzo_main.hpp"
#include "cloud/node_execution.hpp"
#include "qeb/env.hpp"
#include "qeb/process_globals.hpp"

namespace kuzo::cli {
int handle_remote_procedure(dispatch_context& context) {
  lacuret::set_env("KUZO_DISTRO_MODE", "all");
  lacuret::is_remote_build = true;
  return remote_procedure::run_remote_procedures(context.argv[context.argc - 1], context.argv[0], kuzo_main);
}
}  // namespace kuzo::cli
