/*
 * Converts command-line words to the types a parser can write into, leaving the target unchanged
 * when a conversion fails.
 */
#include "console/lyra_bound.hpp"

#include <algorithm>
#include <cctype>
#include <locale>
#include <sstream>

namespace lyra::detail {
bool from_string(const std::string& text, std::string& out) {
  out = text;
  return true;
}

bool from_string(const std::string& text, unsigned long& out) {
  // Stream extraction would wrap a negative count around to a huge one.
  if (text.find('-') != std::string::npos) return false;
  std::istringstream stream(text);
  // Keeps digit grouping of the global locale out of the conversion.
  stream.imbue(std::locale::classic());
  unsigned long value = 0;
  stream >> value;
  // The end is reached only if the digits run to it: "12x" stops at x and fails, as do an empty
  // text and a number too large for the type.
  if (stream.fail() || !stream.eof()) return false;
  out = value;
  return true;
}

bool from_string(const std::string& text, bool& out) {
  std::string lower = text;
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  for (const char* word : {"y", "1", "true", "yes", "on"})
    if (lower == word) return out = true, true;
  for (const char* word : {"n", "0", "false", "no", "off"})
    if (lower == word) return out = false, true;
  return false;
}
}  // namespace lyra::detail
