#include "web/url.hpp"

#include <boost/xpressive/xpressive.hpp>

namespace zzqt::util {
namespace {
const boost::xpressive::sregex& url_regex() {
  static const auto regex = boost::xpressive::sregex::compile(
      "(http|https)://([^/ :]+):?([^/ ]*)(/?[^ #?]*)\\x3f?([^ #]*)#?([^ ]*)");
  return regex;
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

url_parts parse_url(const std::string& text) {
  url_parts parts;
  boost::xpressive::smatch match;
  if (!boost::xpressive::regex_match(text, match, url_regex())) return parts;
  parts.scheme = match[1];
  parts.host = match[2];
  parts.port = match[3];
  parts.path = match[4];
  parts.query = match[5];
  parts.fragment = match[6];
  if (parts.port.empty()) parts.port = parts.scheme == "https" ? "443" : "80";
  return parts;
}
}  // namespace zzqt::util
