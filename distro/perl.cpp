#include "distro/installers.hpp"

namespace lacuret::distro::perl {
// The system's perl is used as it is.
void ship(tool) {}
}  // namespace lacuret::distro::perl
