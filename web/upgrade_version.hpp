#pragma once
#include <cstdint>
#include <string>

namespace upgrd {
// A release version read from a tag such as "v1.2.3-rc1": an optional v or V, three dotted numbers, anything
// after them ignored. A text of another shape reads as 0.0.0.
struct version_t {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::string text;

  explicit version_t(std::string version_text);
};

// Compares major, then minor, then patch; the text plays no part.
bool operator<(const version_t& a, const version_t& b);
}  // namespace upgrd
