#include "tests/support/console_text.hpp"

#include <regex>

namespace kuzo_test {
std::string without_spinner_frames(const std::string& text) {
  // A frame: carriage return, the hourglass, then the band between its brackets, each part maybe in colour.
  static const std::regex frame("\r\u23F3 (\x1b\\[[0-9;]*m)*\\{[^}\r\n]*\\}(\x1b\\[[0-9;]*m)*");
  return std::regex_replace(text, frame, "");
}
}  // namespace kuzo_test
