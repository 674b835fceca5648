/*
 * Passes the ci command to the GitHub CI generator and returns 0.
 */
#include "app/ci.hpp"
#include "app/dispatch.hpp"
#include "console/log.hpp"

namespace kuzo::cli {
int handle_ci(dispatch_context&) {
  lacuret::generate_ci_github();
  lacuret::log::reset_color();
  return 0;
}
}  // namespace kuzo::cli
