#include "app/dispatch.hpp"

namespace kuzo::cli {
int handle_connect(dispatch_context&) { return not_available_yet("Signing in (kuzo connect)"); }
}  // namespace kuzo::cli
