#pragma once
#include <map>
#include <optional>
#include <string>

#include "third/mustache/html_escape.hpp"
#include "third/mustache/node.hpp"

namespace mstch {
std::string render(const std::string& tmplt, const node& root,
                   const std::map<std::string, std::string>& partials = {});

// The same, also telling which section the template left open (its text after the opening was dropped).
std::string render(const std::string& tmplt, const node& root, const std::map<std::string, std::string>& partials,
                   std::optional<std::string>& open_section);
}  // namespace mstch
