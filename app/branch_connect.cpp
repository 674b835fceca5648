#include "app/dispatch.hpp"
#include "cloud/authentication_agent.hpp"
#include "cloud/clean_up.hpp"
#include "console/log.hpp"

namespace kuzo::cli {
int handle_connect(dispatch_context& context) {
  if (context.cli.options.clean) lacuret::clean_up_authentication();
  authentication_agent agent;
  agent.connect();
  lacuret::log::reset_color();
  return 0;
}
}  // namespace kuzo::cli
