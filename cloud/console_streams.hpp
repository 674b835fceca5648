#pragma once
#include <ostream>

namespace kuzo::cloud {
// Standard output when the verbosity is above 0, starting with the colour reset and bold.
std::ostream& bold_info();
// Where spinners draw: standard output below verbosity 2, nowhere at 2; starts with reset and yellow.
std::ostream& spinner_stream();
// Italic text on a colour stream; nothing otherwise.
std::ostream& italic(std::ostream& stream);
}  // namespace kuzo::cloud
