#include "web/upgrade_version.hpp"

#include <cstdlib>
#include <regex>
#include <tuple>

namespace upgrd {
namespace {
// Digits only (the pattern saw to it); a number too large for 64 bits saturates instead of wrapping.
std::uint64_t number(const std::string& digits) { return std::strtoull(digits.c_str(), nullptr, 10); }
}  // namespace

version_t::version_t(std::string version_text) : text(std::move(version_text)) {
  static const std::regex pattern(R"((v|V)?([0-9]+)\.([0-9]+)\.([0-9]+).*)");
  std::smatch match;
  if (!std::regex_match(text, match, pattern)) return;
  major = number(match[2].str());
  minor = number(match[3].str());
  patch = number(match[4].str());
}

bool operator<(const version_t& a, const version_t& b) {
  return std::tie(a.major, a.minor, a.patch) < std::tie(b.major, b.minor, b.patch);
}
}  // namespace upgrd
