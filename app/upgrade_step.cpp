/*
 * Offers the upgrade through a manager that lives for this call only, then returns the compiled-in
 * version either way.
 */
#include "app/upgrade_step.hpp"

#include <iostream>

#include "web/upgrade_manager.hpp"

namespace kuzo::cli {
std::string upgrade_step(int argc, char** argv, bool remote_build) {
  if (!remote_build) {
    upgrd::manager manager("kuzo-labs", "cli", CURRENT_VERSION, argc, argv, std::cout);
    manager.propose_upgrade_when_needed();
  }
  return CURRENT_VERSION;
}
}  // namespace kuzo::cli
