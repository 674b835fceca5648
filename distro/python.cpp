/*
 * Provides python from the system's package manager, prompting only when no program called
 * "python" is on PATH, then adds the tool's configured path entries in either case.
 */
#include "console/symbols.hpp"
#include "distro/installers.hpp"

namespace lacuret::distro::python {
void ship(tool t) {
  detail::install_with_package_manager(
      "python",
      "python is required for WebAssembly tools. We are installing it via your package manager. Could you "
      "validate with your password ?" +
          std::string(console_symbols::halo()) + " \n" + "  run: sudo apt-get install python -y\n",
      "sudo apt-get install python -y");
  prepend_path_from_tool(t, target_dir_from_tool("python"));
}
}  // namespace lacuret::distro::python
