/*
 * Picks standard output or a discarding sink from the verbosity read at each call, so bold and
 * spinner text both show at verbosity 1; the styles stay on the stream until something resets
 * them.
 */
#include "cloud/console_streams.hpp"

#include <iostream>

#include "console/log.hpp"
#include "console/termcolor.hpp"

namespace kuzo::cloud {
std::ostream& bold_info() {
  std::ostream& out = lacuret::log::verbosity > 0 ? std::cout : lacuret::log::nowhere_sink();
  return out << termcolor::reset << termcolor::bold;
}

std::ostream& spinner_stream() {
  std::ostream& out = lacuret::log::verbosity < 2 ? std::cout : lacuret::log::nowhere_sink();
  return out << termcolor::reset << termcolor::yellow;
}

std::ostream& italic(std::ostream& stream) {
  // Without this test the raw escape sequence would end up in redirected output.
  if (termcolor::_internal::is_colorized(stream)) stream << "\033[3m";
  return stream;
}
}  // namespace kuzo::cloud
