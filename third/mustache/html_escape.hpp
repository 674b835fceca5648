#pragma once
#include <functional>
#include <string>

namespace mstch {
namespace config {
// Process-wide; when set it replaces HTML escaping.
extern std::function<std::string(const std::string&)> escape;
}  // namespace config

std::string html_escape(const std::string& text);
}  // namespace mstch
