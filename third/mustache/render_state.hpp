/*
 * Two token handlers take turns in a render context: one acts on tokens as they come, the other
 * stores them until its section closes. Each hands over by replacing itself.
 */
#pragma once
#include <string>

#include "third/mustache/template_type.hpp"
#include "third/mustache/token.hpp"

namespace mstch {
class render_context;

class render_state {
 public:
  virtual ~render_state() = default;
  virtual std::string render(render_context& context, const token& token) = 0;
};

class outside_section : public render_state {
 public:
  std::string render(render_context& context, const token& token) override;
};

class in_section : public render_state {
 public:
  enum class type { inverted, normal };
  in_section(type kind, const token& start_token);
  std::string render(render_context& context, const token& token) override;
  const std::string& section_name() const { return start_token_.name(); }

 private:
  const type kind_;
  // Points into the template being rendered, which must outlive this state.
  const token& start_token_;
  template_type section_;
  int skipped_openings_ = 0;
};
}  // namespace mstch
