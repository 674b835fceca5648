/*
 * Handles tokens while no section is being collected: text passes through, variables and partials
 * are rendered at once, and a section opening hands over to a state that gathers the body.
 */
#include "third/mustache/render_context.hpp"
#include "third/mustache/render_state.hpp"
#include "third/mustache/visitors.hpp"

namespace mstch {
std::string outside_section::render(render_context& context, const token& token) {
  switch (token.token_type()) {
    case token::type::text: return token.raw();
    case token::type::variable:
    case token::type::unescaped_variable: {
      // A copy: an object method looked up again inside a lambda would overwrite the cached value.
      const node value = context.get_node(token.name());
      return render_node(context, value, token.token_type() == token::type::variable);
    }
    case token::type::section_open:
      // This replaces the running state, so only the return may follow. The new state keeps a
      // reference to the token.
      context.set_state(std::make_unique<in_section>(in_section::type::normal, token));
      return {};
    case token::type::inverted_section_open:
      context.set_state(std::make_unique<in_section>(in_section::type::inverted, token));
      return {};
    case token::type::partial: return context.render_partial(token.name(), token.partial_prefix());
    default: return {};
  }
}
}  // namespace mstch
