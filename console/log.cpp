/*
 * Picks a stream by verbosity, writes colour and marker into it and returns it, so the caller's
 * text continues in that colour until the next reset.
 */
#include "console/log.hpp"

#include <iostream>

#include "console/symbols.hpp"
#include "console/termcolor.hpp"

namespace lacuret::log {
int verbosity = 1;

std::ostream& nowhere_sink() {
  // With no buffer the stream is in a failed state from the start, so insertions write nothing and
  // callers need no verbosity test.
  static std::ostream sink(nullptr);
  return sink;
}

namespace {
std::ostream& normal() { return verbosity > 0 ? std::cout : nowhere_sink(); }
}  // namespace

std::ostream& info() { return normal() << termcolor::reset << termcolor::yellow; }

std::ostream& debug() {
  std::ostream& out = verbosity > 1 ? std::cout : nowhere_sink();
  return out << termcolor::reset << termcolor::yellow;
}

std::ostream& error() {
  return normal() << termcolor::reset << termcolor::red << console_symbols::dot() << " [err] ";
}

std::ostream& success() {
  return normal() << termcolor::reset << termcolor::green << console_symbols::check_mark() << " [ok] ";
}

std::ostream& reset_color() {
  std::ostream& out = normal();
  // The flush makes pending text appear at once.
  out << termcolor::reset << "" << std::flush;
  return out;
}
}  // namespace lacuret::log
