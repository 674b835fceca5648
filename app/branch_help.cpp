/*
 * Prints the help screen, then reports any failure recorded while the command line was read and
 * ends with status 1. A plain request for help returns 0.
 */
#include "app/dispatch.hpp"
#include "app/help.hpp"
#include "console/log.hpp"
#include "distro/distro.hpp"
#include "qeb/end_process.hpp"

namespace kuzo::cli {
namespace {
[[noreturn]] void fail_with(const std::string& message) {
  lacuret::log::error() << message << std::endl;
  lacuret::log::reset_color();
  qeb::end_process(1);
}
}  // namespace

int handle_help(dispatch_context& context) {
  auto& cli = context.cli;
  if (cli.strict_ok && cli.option_repeated) fail_with(cli.parse_message);
  lacuret::show_help(cli.help_parser, cli.main_parser, context.version, lacuret::distro::QVVK_ID);
  // fail_with doesn't return, so when both checks failed only the strict message is written.
  if (!cli.strict_ok) fail_with(cli.strict_message);
  if (!cli.parse_ok) fail_with(cli.parse_message);
  lacuret::log::reset_color();
  return 0;
}
}  // namespace kuzo::cli
