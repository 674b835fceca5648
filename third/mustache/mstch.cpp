/*
 * Compiles the template and its partials, renders them against the root value in one context, and
 * returns the text and the first section left open.
 */
#include "third/mustache/mstch.hpp"

#include "third/mustache/render_context.hpp"

namespace mstch {
std::string render(const std::string& tmplt, const node& root, const std::map<std::string, std::string>& partials,
                   std::optional<std::string>& open_section) {
  std::map<std::string, template_type> compiled_partials;
  for (const auto& [name, text] : partials) compiled_partials.emplace(name, template_type(text));
  const template_type compiled(tmplt);
  render_context context(root, compiled_partials);
  std::string output = context.render(compiled);
  // Scopes report an open section when they end. The outermost state has no scope, so it is asked
  // here, before the result is read.
  context.note_open_section();
  open_section = context.open_section();
  return output;
}

std::string render(const std::string& tmplt, const node& root, const std::map<std::string, std::string>& partials) {
  std::optional<std::string> ignored;
  return render(tmplt, root, partials, ignored);
}
}  // namespace mstch
