/*
 * Turns six characters into entities, one byte at a time, unless a process-wide hook is set, which
 * then does the whole job.
 */
#include "third/mustache/html_escape.hpp"

namespace mstch {
std::function<std::string(const std::string&)> config::escape;

std::string html_escape(const std::string& text) {
  if (config::escape) return config::escape(text);
  std::string out;
  // A lower bound: "a<b" has 3 bytes and grows to 6.
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '\'': out += "&#39;"; break;
      case '"': out += "&quot;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '/': out += "&#x2F;"; break;
      default: out += c;
    }
  }
  return out;
}
}  // namespace mstch
