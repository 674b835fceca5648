#include "app/dispatch.hpp"

namespace kuzo::cli {
int handle_envzip(dispatch_context&) { return not_available_yet("The environment description (kuzo .envzip)"); }
}  // namespace kuzo::cli
