#pragma once
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "third/mustache/node.hpp"
#include "third/mustache/render_state.hpp"
#include "third/mustache/template_type.hpp"

namespace mstch {
class render_context {
 public:
  // A scope: pushes a value and a fresh outside-section state, pops both when destroyed.
  class push {
   public:
    explicit push(render_context& context, const node& value = {});
    ~push();
    push(const push&) = delete;
    push& operator=(const push&) = delete;
    std::string render(const template_type& templt);

   private:
    render_context& context_;
  };

  render_context(const node& root, const std::map<std::string, template_type>& partials);

  const node& get_node(const std::string& name);
  std::string render(const template_type& templt, const std::string& prefix = "");
  std::string render_partial(const std::string& name, const std::string& prefix);
  void set_state(std::unique_ptr<render_state> state);

  // The first section that a scope (or the whole render) left open, if any.
  const std::optional<std::string>& open_section() const { return open_section_; }
  void note_open_section();

  static const node null_node;

 private:
  std::map<std::string, template_type> partials_;
  // A deque keeps the pushed copies in place, so the node list's pointers stay valid.
  std::deque<node> nodes_;
  std::deque<const node*> node_list_;
  std::vector<std::unique_ptr<render_state>> states_;
  std::optional<std::string> open_section_;
};
}  // namespace mstch
