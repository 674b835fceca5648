#pragma once
#include <stdexcept>

namespace lacuret {
// A step of the user's own build failed: CMake's configure or build, a CTest run, or reading the project's tree.
// What went wrong is already on the console or in the message, so the message alone ends the command; it is no
// fault of kuzo's.
class build_step_failure : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};
}  // namespace lacuret
