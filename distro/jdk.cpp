/*
 * Ships the jdk archive and exports its install directory as JAVA_HOME.
 */
#include "distro/installers.hpp"

namespace lacuret::distro::jdk {
void ship(tool t) { ship_into_install_dir("jdk", t, "shipping jdk", "JAVA_HOME"); }
}  // namespace lacuret::distro::jdk
