#include "app/dispatch.hpp"

namespace kuzo::cli {
int handle_remote_procedure(dispatch_context&) {
  return not_available_yet("The build node side (kuzo remote_procedure)");
}
}  // namespace kuzo::cli
