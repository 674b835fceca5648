/*
 * Gets make from the system's package manager when PATH lacks it; no archive is shipped.
 */
#include "console/symbols.hpp"
#include "distro/installers.hpp"

namespace lacuret::distro::make {
void ship(tool t) {
  detail::install_with_package_manager(
      "make",
      std::string(console_symbols::halo()) + " We need some build tools, please enter your password : \n" +
          "  run: sudo apt install build-essential \n",
      "sudo apt install build-essential -y ");
  // Runs even when make was already found, so configured path entries still apply.
  prepend_path_from_tool(t, target_dir_from_tool("make"));
}
}  // namespace lacuret::distro::make
