#pragma once
#include <string>

#include "console/lyra.hpp"

namespace lacuret {
// The help screen on standard output: version, distribution id, commands, both option listings, targets.
void show_help(const lyra::cli_parser& help_parser, const lyra::cli_parser& main_parser, std::string version,
               std::string distro_id);
}  // namespace lacuret
