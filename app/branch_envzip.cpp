/*
 * Finds the environment for the chosen target, zips its description and logs the hash and Base64
 * text, without starting a build.
 */
#include "app/dispatch.hpp"
#include "cloud/environment_zip.hpp"
#include "console/log.hpp"
#include "console/symbols.hpp"
#include "distro/distro.hpp"

namespace kuzo::cli {
// Prints the environment description a remote build of the target would send.
int handle_envzip(dispatch_context& context) {
  const std::string& target = context.cli.options.target;
  const std::string environment = find_most_specialized_environment(target);
  // An environment named linux gives a path ending in linux.pkr.js.
  const auto description =
      std::filesystem::path(lacuret::distro::target_dir_from_tool("environments")) / (environment + ".pkr.js");
  const environment_zip zip = prepare_environment_description_zip(description, target);

  namespace symbols = lacuret::console_symbols;
  // Logging starts after the zip is made, so an exception while preparing it leaves no partial
  // report.
  lacuret::log::info() << symbols::gear() << " Generating zip info for environment: " << target << std::endl;
  lacuret::log::info() << symbols::check_mark() << " Hash: " << zip.hash << std::endl;
  lacuret::log::info() << symbols::check_mark() << " Base64 zip: " << std::endl;
  lacuret::log::info() << zip.base64_zip << std::endl;
  return 0;
}
}  // namespace kuzo::cli
