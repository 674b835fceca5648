#include "web/url.hpp"

#include <algorithm>

namespace zzqt::util {
namespace {
// The end of the part that starts at `from` and stops before any of `stops`.
std::size_t part_end(const std::string& text, std::size_t from, const char* stops) {
  return std::min(text.find_first_of(stops, from), text.size());
}

// The part at `at`, after its `lead` separator when one stands there ('\0': none), up to any of `stops`; `at`
// moves past it.
std::string take_part(const std::string& text, std::size_t& at, char lead, const char* stops) {
  if (lead != '\0' && at < text.size() && text[at] == lead) ++at;
  const std::size_t end = part_end(text, at, stops);
  std::string part = text.substr(at, end - at);
  at = end;
  return part;
}
}  // namespace

std::string encode_path_part(const std::string& text, bool keep_slash) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (const unsigned char c : text) {
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                       c == '.' || c == '_' || c == '~' || (keep_slash && c == '/');
    if (plain) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 0xF];
    }
  }
  return out;
}

// One pass, left to right: the value comes from the environment (proxy variables), so no input may make the
// parse slower than linear. Every part stops at its first separator: <scheme>://<host>[:<port>][<path>][?<query>]
// [#<fragment>], where the host stops at "/" or ":", the port at "/", the path at "?" or "#", the query at "#".
// A blank anywhere, another scheme or an empty host gives no parts at all.
url_parts parse_url(const std::string& text) {
  url_parts parts;
  std::string scheme;
  if (text.rfind("http://", 0) == 0)
    scheme = "http";
  else if (text.rfind("https://", 0) == 0)
    scheme = "https";
  else
    return parts;
  if (text.find(' ') != std::string::npos) return parts;
  std::size_t at = scheme.size() + 3;
  const std::size_t host_end = part_end(text, at, "/:");
  if (host_end == at) return parts;
  parts.scheme = scheme;
  parts.host = text.substr(at, host_end - at);
  at = host_end;
  parts.port = take_part(text, at, ':', "/");
  parts.path = take_part(text, at, '\0', "?#");  // the path keeps its leading "/"
  parts.query = take_part(text, at, '?', "#");
  parts.fragment = take_part(text, at, '#', "");
  if (parts.port.empty()) parts.port = parts.scheme == "https" ? "443" : "80";
  return parts;
}
}  // namespace zzqt::util
