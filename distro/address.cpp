/*
 * Builds and resolves addresses as plain text, without checking that anything exists there. A
 * base, such as one made by file_address, is split at its scheme and host, and the form of the
 * written address then decides how much of it is kept.
 */
#include "distro/address.hpp"

#include "web/url.hpp"

namespace lacuret::distro {
bool has_scheme(const std::string& address) {
  const auto colon = address.find(':');
  if (colon == std::string::npos || colon == 0) return false;
  for (std::size_t i = 0; i < colon; ++i) {
    const unsigned char c = address[i];
    const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    // A slash fails here, so "tools/a:b.zip" has no scheme.
    if (!letter && (i == 0 || !((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.'))) return false;
  }
  return true;
}

std::string file_address(const std::filesystem::path& path) {
  return "file://" + zzqt::util::encode_path_part(std::filesystem::absolute(path).lexically_normal().string(), true);
}

std::string resolve_address(const std::string& address, const std::string& base) {
  if (address.empty() || has_scheme(address) || base.empty()) return address;
  // The base's query and fragment belong to the file, not to its folder.
  const std::string base_path = base.substr(0, base.find_first_of("?#"));
  const auto after_scheme = has_scheme(base_path) ? base_path.find(':') + 1 : 0;
  // Must precede the single-slash test, which would match too.
  if (address.rfind("//", 0) == 0) return base_path.substr(0, after_scheme) + address;
  const bool has_authority = base_path.compare(after_scheme, 2, "//") == 0;
  const auto path_start = has_authority ? base_path.find('/', after_scheme + 2) : after_scheme;
  if (address.front() == '/') return base_path.substr(0, path_start) + address;
  if (path_start == std::string::npos) return base_path + "/" + address;
  return base_path.substr(0, base_path.rfind('/') + 1) + address;
}
}  // namespace lacuret::distro
