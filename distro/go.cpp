/*
 * Ships the go archive and exports its install directory as GOROOT.
 */
#include "distro/installers.hpp"

namespace lacuret::distro::go {
void ship(tool t) { ship_into_install_dir("go", t, "shipping go", "GOROOT"); }
}  // namespace lacuret::distro::go
