#pragma once
#include <ostream>

// Colour escapes are written only to a terminal (or a stream marked for colour).
namespace termcolor {
namespace _internal {
bool is_colorized(std::ostream& stream);
// Marks a stream as colour-capable whatever its target.
void set_colorized(std::ostream& stream, bool on);
}  // namespace _internal

std::ostream& reset(std::ostream& stream);
std::ostream& bold(std::ostream& stream);
std::ostream& red(std::ostream& stream);
std::ostream& green(std::ostream& stream);
std::ostream& yellow(std::ostream& stream);
std::ostream& cyan(std::ostream& stream);
std::ostream& bright_magenta(std::ostream& stream);
std::ostream& bright_white(std::ostream& stream);
}  // namespace termcolor
