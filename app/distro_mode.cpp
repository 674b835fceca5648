/*
 * Settles the toolchain mode from three sources, the first that applies winning: environment, mode
 * file, option.
 */
#include "app/distro_mode.hpp"

#include <cstdlib>
#include <filesystem>

#include "distro/distro.hpp"
#include "qeb/file.hpp"

namespace kuzo::cli {
std::string settle_distro_mode(std::string option_value) {
  // Only an unset variable gives null, so an empty one is returned as the mode.
  if (const char* from_env = std::getenv("KUZO_DISTRO_MODE")) return from_env;
  const auto mode_file = lacuret::distro::get_distro_mode();
  std::error_code ec;
  // The file is read only if its entry exists; otherwise the option decides.
  if (std::filesystem::exists(std::filesystem::symlink_status(mode_file, ec)) &&
      qeb::file::to_string(mode_file.string()) == "all")
    return "all";
  return option_value;
}
}  // namespace kuzo::cli
