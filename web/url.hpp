#pragma once
#include <string>

namespace zzqt::util {
struct url_parts {
  std::string scheme, host, port, path, query, fragment;
};
url_parts parse_url(const std::string& text);
}  // namespace zzqt::util
