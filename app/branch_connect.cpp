/*
 * Connects to the online services; with the clean option, the authentication clean-up runs before
 * that, not after.
 */
#include "app/dispatch.hpp"
#include "app/online_services.hpp"
#include "cloud/clean_up.hpp"
#include "console/log.hpp"

namespace kuzo::cli {
int handle_connect(dispatch_context& context) {
  if (context.cli.options.clean) lacuret::clean_up_authentication();
  online_services().connect();
  lacuret::log::reset_color();
  return 0;
}
}  // namespace kuzo::cli
