#include "app/upgrade_step.hpp"

namespace kuzo::cli {
std::string upgrade_step(int, char**, bool) {
  // The release check and self-upgrade are not part of this build yet: only the version is supplied.
  return CURRENT_VERSION;
}
}  // namespace kuzo::cli
