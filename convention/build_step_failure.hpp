#pragma once
#include "qeb/input_error.hpp"

namespace lacuret {
// A step of the user's own build failed: CMake's configure or build, or a CTest run. What went wrong is already
// on the console, so the message alone (the step and where it ran) ends the command; it is no fault of kuzo's.
class build_step_failure : public qeb::input_error {
 public:
  using qeb::input_error::input_error;
};
}  // namespace lacuret
