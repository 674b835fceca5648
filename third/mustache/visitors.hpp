#pragma once
#include <string>

#include "third/mustache/node.hpp"
#include "third/mustache/template_type.hpp"

namespace mstch {
class render_context;

bool is_node_empty(const node& value);
bool has_token(const node& value, const std::string& name);
const node& get_token(const node& value, const std::string& name);

// Renders a value as a variable.
std::string render_node(render_context& context, const node& value, bool escape);

// Renders a section body for a value.
std::string render_section(render_context& context, const template_type& section, const delim_type& delims,
                           const node& value, bool keep_arrays_whole = false);
}  // namespace mstch
