/*
 * Ships the openapi archive and exports its directory as OPENAPI_GEN.
 */
#include "distro/installers.hpp"

namespace lacuret::distro::openapi {
void ship(tool t) { ship_into_install_dir("openapi", t, "shipping openapi", "OPENAPI_GEN"); }
}  // namespace lacuret::distro::openapi
