#include "app/dispatch.hpp"

namespace kuzo::cli {
int handle_dot_run(dispatch_context&) { return not_available_yet("The remote run (kuzo .run)"); }
}  // namespace kuzo::cli
