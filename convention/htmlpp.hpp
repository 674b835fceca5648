#pragma once
#include <string>

namespace htmlpp {
// Whether an HTML page carries C++ in a script element, which makes the page a program.
bool is_html_with_cpp_embedded(const std::string& text);
}  // namespace htmlpp
