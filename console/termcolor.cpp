/*
 * Provides colour manipulators that all pass through escape(), which writes the code only when
 * is_colorized() agrees and otherwise leaves the stream untouched. Standard output and error
 * streams are judged by their terminal, other streams by a mark kept inside the stream.
 */
#include "console/termcolor.hpp"

#include <cstdio>
#include <iostream>
#include <unistd.h>

namespace termcolor {
namespace _internal {
namespace {
int colorize_index() {
  // Allocated once, so all streams use the same slot; an untouched slot reads 0, which means no
  // colour.
  static const int index = std::ios_base::xalloc();
  return index;
}
}  // namespace

bool is_colorized(std::ostream& stream) {
  if (&stream == &std::cout) return stdout != nullptr && isatty(fileno(stdout));
  if (&stream == &std::cerr || &stream == &std::clog) return stderr != nullptr && isatty(fileno(stderr));
  return stream.iword(colorize_index()) != 0;
}

// For std::cout, std::cerr and std::clog the mark is stored but has no effect, as is_colorized()
// answers for them before reading it.
void set_colorized(std::ostream& stream, bool on) { stream.iword(colorize_index()) = on ? 1 : 0; }
}  // namespace _internal

namespace {
std::ostream& escape(std::ostream& stream, const char* code) {
  if (_internal::is_colorized(stream)) stream << code;
  return stream;
}
}  // namespace

std::ostream& reset(std::ostream& s) { return escape(s, "\033[00m"); }
std::ostream& bold(std::ostream& s) { return escape(s, "\033[1m"); }
std::ostream& red(std::ostream& s) { return escape(s, "\033[31m"); }
std::ostream& green(std::ostream& s) { return escape(s, "\033[32m"); }
std::ostream& yellow(std::ostream& s) { return escape(s, "\033[33m"); }
std::ostream& cyan(std::ostream& s) { return escape(s, "\033[36m"); }
std::ostream& bright_magenta(std::ostream& s) { return escape(s, "\033[95m"); }
std::ostream& bright_white(std::ostream& s) { return escape(s, "\033[97m"); }
}  // namespace termcolor
