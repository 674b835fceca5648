/*
 * Passes the cmaketpl command to the CMakeLists template generator and returns 0.
 */
#include "app/dispatch.hpp"
#include "console/log.hpp"
#include "convention/recipe/template_files.hpp"

namespace kuzo::cli {
int handle_cmaketpl(dispatch_context&) {
  lacuret::generate_cmakelists_tpl();
  lacuret::log::reset_color();
  return 0;
}
}  // namespace kuzo::cli
