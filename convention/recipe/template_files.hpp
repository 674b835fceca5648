#pragma once
#include <filesystem>
#include <string>

#include "third/mustache/node.hpp"

namespace lacuret {
// Replaces template_text with the file's content when the file exists, saying so.
void use_template_if_exists(std::filesystem::path file, std::string& template_text);

// Renders a recipe template; a section left open is reported as an error line naming template_name.
std::string render_recipe_template(const std::string& template_text, const mstch::node& context,
                                   const std::string& template_name);

// The cmaketpl command: writes the editable default templates into the current directory.
void generate_cmakelists_tpl();
}  // namespace lacuret
