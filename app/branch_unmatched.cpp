/*
 * Handles a word that no other branch took: prints the help screen, then an error quoting that
 * word, and ends the process with status 1.
 */
#include "app/dispatch.hpp"
#include "app/help.hpp"
#include "console/log.hpp"
#include "distro/distro.hpp"
#include "qeb/end_process.hpp"

namespace kuzo::cli {
int handle_unmatched(dispatch_context& context) {
  auto& cli = context.cli;
  lacuret::show_help(cli.help_parser, cli.main_parser, context.version, lacuret::distro::QVVK_ID);
  lacuret::log::error() << "The command : " << cli.options.dir
                        << " doesn't match any known kuzo command or existing directory to build.";
  lacuret::log::reset_color();
  qeb::end_process(1);
}
}  // namespace kuzo::cli
