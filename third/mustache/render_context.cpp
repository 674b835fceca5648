/*
 * Feeds a template's tokens to the current render state and resolves names against a stack of
 * values, innermost first. Each scope adds one value and one state and removes both at its end, so
 * a nested render leaves the surrounding state alone. Partials get no scope: they run in whatever
 * state is current.
 */
#include "third/mustache/render_context.hpp"

#include "third/mustache/visitors.hpp"

namespace mstch {
const node render_context::null_node;

namespace {
template <class List>
const node& find_node(const std::string& name, const List& list) {
  // "a.b.c" splits at its last dot: "a.b" is resolved against the whole list, then "c" in that
  // value alone, without falling back to outer values. A missing head yields the null node, and so
  // does the whole name.
  const std::size_t dot = name.rfind('.');
  if (name != "." && dot != std::string::npos) {
    const node& head = find_node(name.substr(0, dot), list);
    const std::vector<const node*> only_head{&head};
    return find_node(name.substr(dot + 1), only_head);
  }
  for (const node* value : list)
    if (has_token(*value, name)) return get_token(*value, name);
  return render_context::null_node;
}
}  // namespace

render_context::push::push(render_context& context, const node& value) : context_(context) {
  context_.nodes_.push_front(value);
  context_.node_list_.push_front(&context_.nodes_.front());
  context_.states_.push_back(std::make_unique<outside_section>());
}

render_context::push::~push() {
  // Must precede the pops, as it inspects the state on top.
  context_.note_open_section();
  context_.nodes_.pop_front();
  context_.node_list_.pop_front();
  context_.states_.pop_back();
}

std::string render_context::push::render(const template_type& templt) { return context_.render(templt); }

render_context::render_context(const node& root, const std::map<std::string, template_type>& partials)
    : partials_(partials) {
  node_list_.push_back(&root);
  states_.push_back(std::make_unique<outside_section>());
}

const node& render_context::get_node(const std::string& name) { return find_node(name, node_list_); }

std::string render_context::render(const template_type& templt, const std::string& prefix) {
  std::string output;
  bool line_start = true;
  for (const token& t : templt) {
    // The prefix goes through the state like any text, so an open section collects it instead of
    // printing it.
    if (line_start && !prefix.empty()) output += states_.back()->render(*this, token(prefix));
    // The state is fetched anew for each token because rendering one may replace it.
    output += states_.back()->render(*this, t);
    line_start = t.eol();
  }
  return output;
}

std::string render_context::render_partial(const std::string& name, const std::string& prefix) {
  auto found = partials_.find(name);
  return found == partials_.end() ? std::string() : render(found->second, prefix);
}

void render_context::set_state(std::unique_ptr<render_state> state) { states_.back() = std::move(state); }

void render_context::note_open_section() {
  if (open_section_) return;
  if (auto* open = dynamic_cast<const in_section*>(states_.back().get())) open_section_ = open->section_name();
}
}  // namespace mstch
