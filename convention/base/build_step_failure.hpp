#pragma once
#include "qeb/input_error.hpp"

namespace lacuret {
// A step of the user's own build failed: CMake's configure or build, a CTest run, or reading the project's tree.
// What went wrong is already on the console or in the message, so the message alone ends the command; it is no
// fault of kuzo's.
class build_step_failure : public qeb::input_error {
 public:
  using qeb::input_error::input_error;
};
}  // namespace lacuret
