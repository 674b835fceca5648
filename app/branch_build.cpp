#include "app/dispatch.hpp"

namespace kuzo::cli {
int handle_build(dispatch_context&) { return not_available_yet("The remote build (kuzo build)"); }
}  // namespace kuzo::cli
