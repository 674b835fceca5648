/*
 * Lets a user's own file take the place of a default mustache template, renders template text, and
 * writes the defaults out for editing. use_template_if_exists overwrites the text it is handed in
 * place, so the same string can go on to render_recipe_template whichever source it came from.
 * Rendering turns a template error into an input error, while an unclosed section costs only an
 * error line.
 */
#include "convention/recipe/template_files.hpp"

#include <optional>
#include <system_error>

#include "console/log.hpp"
#include "console/symbols.hpp"
#include "convention/recipe/cmake_templates.hpp"
#include "convention/base/cmake_text.hpp"
#include "qeb/file.hpp"
#include "qeb/input_error.hpp"
#include "qeb/read_ahead.hpp"
#include "third/mustache/mstch.hpp"
#include "third/mustache/template_error.hpp"

namespace lacuret {
void use_template_if_exists(std::filesystem::path file, std::string& template_text) {
  std::error_code ec;
  const auto status = std::filesystem::status(file, ec);
  // A missing file and a failed status query both leave template_text, and with it the caller's
  // default, untouched.
  if (ec || status.type() == std::filesystem::file_type::not_found) return;
  log::info() << console_symbols::gear() << " Your " << quoted_path(file.string())
              << " template is used, remove it if you want default behaviour." << std::endl;
  template_text = qeb::file::source_text(file.string());
}

std::string render_recipe_template(const std::string& template_text, const mstch::node& context,
                                   const std::string& template_name) {
  std::optional<std::string> open_section;
  std::string text;
  try {
    text = mstch::render(template_text, context, {}, open_section);
  } catch (const mstch::template_error& error) {
    // The template may be the user's own: say which one, in one line.
    throw qeb::input_error("Error in the template " + quoted_path(template_name) + ": " + error.what());
  }
  // Not fatal: what was rendered before the open section is still returned to the caller.
  if (open_section)
    log::error() << "The template " << quoted_path(template_name) << " leaves the section " << *open_section
                 << " open; the text after it was dropped" << std::endl;
  return text;
}

void generate_cmakelists_tpl() {
  const std::string top_file = "CMakeLists.txt.tpl";
  const std::string config_file = "cmake/modules/Config.cmake.in";
  log::info() << "CMake expert : generating templates that you can edit in " << top_file << " and " << config_file
              << std::endl;
  // Only the top template gets the header in front; the config template is written as it stands.
  qeb::file::from_string(top_file, editable_template_header + cmakelist_tpl);
  qeb::file::from_string(config_file + ".tpl", config_cmake_in_tpl);
}
}  // namespace lacuret
