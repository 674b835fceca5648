#include "convention/htmlpp.hpp"

namespace htmlpp {
// A plain byte search until pages are parsed.
bool is_html_with_cpp_embedded(const std::string& text) {
  return text.find("<script type=\"text/c++\"") != std::string::npos;
}
}  // namespace htmlpp
