#include "third/mustache/render_context.hpp"
#include "third/mustache/render_state.hpp"
#include "third/mustache/visitors.hpp"

namespace mstch {
in_section::in_section(type kind, const token& start_token) : kind_(kind), start_token_(start_token) {}

std::string in_section::render(render_context& context, const token& token) {
  const token::type kind = token.token_type();
  if (kind == token::type::section_open || kind == token::type::inverted_section_open) {
    ++skipped_openings_;
  } else if (kind == token::type::section_close) {
    if (token.name() == start_token_.name() && skipped_openings_ == 0) {
      // A copy: rendering the body may look the same name up again and replace an object's cached value.
      const node value = context.get_node(start_token_.name());
      std::string output;
      if (kind_ == type::normal && !is_node_empty(value))
        output = render_section(context, section_, start_token_.delims(), value);
      else if (kind_ == type::inverted && is_node_empty(value))
        output = render_context::push(context).render(section_);
      // This state is destroyed here: touch no member afterwards.
      context.set_state(std::make_unique<outside_section>());
      return output;
    }
    --skipped_openings_;
  }
  section_ << token;
  return {};
}
}  // namespace mstch
