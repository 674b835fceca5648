#pragma once
#include <stdexcept>

namespace lacuret {
// A step of the user's own build failed: CMake's configure or build, or a CTest run. What went wrong is already
// on the console, so the message alone (the step and where it ran) ends the command; it is no fault of kuzo's.
class build_step_failure : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};
}  // namespace lacuret
