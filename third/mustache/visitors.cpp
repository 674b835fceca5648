/*
 * Chooses by the type a value holds whether it is empty, which names it answers and how it prints
 * or fills a section. With lambdas control loops back: the text they return is compiled as a new
 * template and rendered in a fresh scope of the same context.
 */
#include "third/mustache/visitors.hpp"

#include <locale>
#include <sstream>

#include "third/mustache/html_escape.hpp"
#include "third/mustache/render_context.hpp"

namespace mstch {
namespace {
template <class... F>
struct overloaded : F... {
  using F::operator()...;
};
// clang 14 does not deduce an aggregate's arguments by itself.
template <class... F>
overloaded(F...) -> overloaded<F...>;

internal::renderer unescaped_renderer(render_context& context) {
  // The context is held by reference, so no copy of this renderer may be called after the context
  // is gone.
  return [&context](const node& value) { return render_node(context, value, false); };
}
}  // namespace

// Decides between normal and inverted sections. Zero, false, an empty string and an empty array
// are empty; an empty map is not.
bool is_node_empty(const node& value) {
  return std::visit(overloaded{
                        [](const std::monostate&) { return true; },
                        [](const std::string& s) { return s.empty(); },
                        [](int i) { return i == 0; },
                        [](double d) { return d == 0; },
                        [](bool b) { return !b; },
                        [](const array& a) { return a.empty(); },
                        [](const auto&) { return false; },
                    },
                    value.base());
}

// A plain value answers only to ".", meaning itself. A map or object needs the name as a key, so
// "." normally passes it by and reaches an outer value.
bool has_token(const node& value, const std::string& name) {
  return std::visit(overloaded{
                        [&](const map& m) { return m.count(name) > 0; },
                        [&](const std::shared_ptr<internal::object_t>& o) { return o && o->has(name); },
                        [&](const auto&) { return name == "."; },
                    },
                    value.base());
}

// Call this only after has_token has returned true: at() throws for a missing key, and the object
// pointer is not checked.
const node& get_token(const node& value, const std::string& name) {
  return std::visit(overloaded{
                        [&](const map& m) -> const node& { return m.at(name); },
                        [&](const std::shared_ptr<internal::object_t>& o) -> const node& { return o->at(name); },
                        [&](const auto&) -> const node& { return value; },
                    },
                    value.base());
}

std::string render_node(render_context& context, const node& value, bool escape) {
  return std::visit(overloaded{
                        [&](const std::string& s) { return escape ? html_escape(s) : s; },
                        [](int i) { return std::to_string(i); },
                        [](double d) {
                          // The classic locale fixes the decimal point as "." and avoids digit
                          // grouping. Six significant digits are printed: 3.14159265 becomes
                          // 3.14159.
                          std::ostringstream out;
                          out.imbue(std::locale::classic());
                          out << d;
                          return out.str();
                        },
                        [](bool b) { return std::string(b ? "true" : "false"); },
                        [&](const internal::lambda_t& l) {
                          // A variable has no body, so the lambda receives an empty text. Its
                          // result is read with the default delimiters.
                          const template_type compiled(l("", unescaped_renderer(context)));
                          std::string output = render_context::push(context).render(compiled);
                          return escape ? html_escape(output) : output;
                        },
                        [](const auto&) { return std::string(); },
                    },
                    value.base());
}

std::string render_section(render_context& context, const template_type& section, const delim_type& delims,
                           const node& value, bool keep_arrays_whole) {
  if (const auto* elements = std::get_if<array>(&value.base()); elements && !keep_arrays_whole) {
    std::string output;
    // Passing true stops nested arrays from being flattened: [[1,2],[3]] runs the body twice, with
    // "." as the inner array.
    for (const node& element : *elements) output += render_section(context, section, delims, element, true);
    return output;
  }
  if (const auto* l = std::get_if<internal::lambda_t>(&value.base())) {
    std::string body;
    // Rebuilt from the kept tokens, so whitespace stripped around standalone tags is absent.
    for (const token& t : section) body += t.raw();
    // Uses the delimiters of the section's opening tag, so tags copied from the body are still
    // recognised.
    const template_type compiled((*l)(body, unescaped_renderer(context)), delims);
    return render_context::push(context).render(compiled);
  }
  return render_context::push(context, value).render(section);
}
}  // namespace mstch
