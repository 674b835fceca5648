#pragma once
#include <string>

namespace zzqt::util {
struct url_parts {
  std::string scheme, host, port, path, query, fragment;
};
url_parts parse_url(const std::string& text);

// Percent-encodes every byte but letters, digits, "-", ".", "_", "~" (and "/" when keep_slash), so that a name
// holding "#", "?" or "%" still names itself in a URL path.
std::string encode_path_part(const std::string& text, bool keep_slash = false);
}  // namespace zzqt::util
