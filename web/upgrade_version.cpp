#include "web/upgrade_version.hpp"

#include <cstdlib>
#include <string_view>
#include <tuple>

namespace upgrd {
namespace {
// Digits only; a number too large for 64 bits saturates instead of wrapping.
std::uint64_t number(std::string_view digits) { return std::strtoull(std::string(digits).c_str(), nullptr, 10); }

// The digits at `at`, one at least, moving `at` past them.
bool digits(std::string_view text, std::size_t& at, std::string_view& found) {
  const std::size_t start = at;
  while (at < text.size() && text[at] >= '0' && text[at] <= '9') ++at;
  found = text.substr(start, at - start);
  return !found.empty();
}
}  // namespace

// Read by hand: every command reads the running version, with --dont-upgrade too, and compiling a regular
// expression for it was most of the upgrade step's cost.
version_t::version_t(std::string version_text) : text(std::move(version_text)) {
  const std::string_view t = text;
  std::size_t at = !t.empty() && (t[0] == 'v' || t[0] == 'V') ? 1 : 0;
  std::string_view parts[3];
  for (int i = 0; i < 3; ++i)
    if (!digits(t, at, parts[i]) || (i < 2 && (at >= t.size() || t[at++] != '.'))) return;
  // What follows is anything on the same line.
  if (t.find_first_of("\r\n", at) != std::string_view::npos) return;
  major = number(parts[0]);
  minor = number(parts[1]);
  patch = number(parts[2]);
}

bool operator<(const version_t& a, const version_t& b) {
  return std::tie(a.major, a.minor, a.patch) < std::tie(b.major, b.minor, b.patch);
}
}  // namespace upgrd
