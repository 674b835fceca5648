// Mustache compilation and rendering of any template against a context holding every kind of value. Text
// without a tag must come out unchanged. A template may be the user's own: it is refused only with
// mstch::template_error, which the program reports in one line; any other exception is a fault.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

#include "third/mustache/template_error.hpp"
#include "third/mustache/mstch.hpp"

namespace {
class counter : public mstch::object {
 public:
  counter() { register_methods(this, std::map<std::string, mstch::node (counter::*)()>{{"next", &counter::next}}); }
  mstch::node next() { return calls_ = (calls_ + 1) % 1000; }  // the context lives for every run

 private:
  int calls_ = 0;
};

const mstch::map& context() {
  static const mstch::map ctx{
      {"name", "<a & \"b\">"},
      {"empty", ""},
      {"yes", true},
      {"no", false},
      {"n", 42},
      {"x", 0.5},
      {"list", mstch::array{mstch::map{{"name", "one"}}, mstch::map{{"name", "two"}, {"yes", false}}, "three"}},
      {"none", mstch::array{}},
      {"inner", mstch::map{{"deep", mstch::map{{"name", "deeper"}}}}},
      {"obj", std::shared_ptr<mstch::object>(std::make_shared<counter>())},
      {"upper", mstch::lambda([](const std::string& text) { return "[" + text + "]"; })},
      {"wrap", mstch::lambda([](const std::string& text, const mstch::internal::renderer& render) {
         return "<" + text + ">" + render(mstch::node(std::string("{{name}}")));
       })},
  };
  return ctx;
}

const std::map<std::string, std::string> partials{{"p", "<{{name}}>"}, {"list", "{{#list}}{{name}}{{/list}}"}};

// Sections over a list nest: k of them render 3^k times by design, not by fault. The name must appear in the
// template whatever its delimiters, so counting it bounds the nesting.
bool nests_the_list_deeply(const std::string& templ) {
  int count = 0;
  for (std::size_t at = templ.find("list"); at != std::string::npos; at = templ.find("list", at + 1))
    if (++count > 8) return true;
  return false;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string templ(reinterpret_cast<const char*>(data), size);
  if (nests_the_list_deeply(templ)) return 0;
  std::string rendered;
  try {
    std::optional<std::string> open_section;
    rendered = mstch::render(templ, context(), partials, open_section);
  } catch (const mstch::template_error&) {
    return 0;
  }
  if (templ.find("{{") == std::string::npos && rendered != templ) std::abort();
  return 0;
}
