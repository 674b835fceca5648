#include "app/dispatch.hpp"

namespace kuzo::cli {
int handle_local_build(dispatch_context&) { return not_available_yet("Building a project directory"); }
}  // namespace kuzo::cli
