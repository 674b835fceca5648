#pragma once
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <type_traits>
#include <variant>
#include <vector>

namespace mstch {
struct node;

namespace internal {
// Renders a value the way an unescaped variable would.
using renderer = std::function<std::string(const node&)>;

class lambda_t {
 public:
  template <class F>
    requires(std::is_invocable_r_v<std::string, F, const std::string&> ||
             std::is_invocable_r_v<std::string, F, const std::string&, const renderer&>)
  lambda_t(F f) {
    if constexpr (std::is_invocable_r_v<std::string, F, const std::string&, const renderer&>)
      fn_ = std::move(f);
    else
      fn_ = [f = std::move(f)](const std::string& text, const renderer&) { return f(text); };
  }
  std::string operator()(const std::string& text, const renderer& render) const { return fn_(text, render); }

 private:
  std::function<std::string(const std::string&, const renderer&)> fn_;
};

class object_t;
}  // namespace internal

using lambda = internal::lambda_t;
using object = internal::object_t;
using map = std::map<std::string, node>;
using array = std::vector<node>;

using node_variant = std::variant<std::monostate, std::string, int, double, bool, internal::lambda_t,
                                  std::shared_ptr<internal::object_t>, map, array>;

struct node : node_variant {
  using node_variant::node_variant;
  node() = default;
  node(const char* text) : node_variant(std::string(text)) {}
  const node_variant& base() const { return *this; }
};

namespace internal {
// A value whose names are answered by methods; each lookup calls the method again and keeps its result.
class object_t {
 public:
  virtual ~object_t();
  bool has(const std::string& name) const;
  const node& at(const std::string& name) const;

 protected:
  template <class S>
  void register_methods(S* self, const std::map<std::string, node (S::*)()>& methods) {
    // A plain loop variable: clang 14 cannot capture a structured binding.
    for (const auto& entry : methods) {
      const auto method = entry.second;
      methods_[entry.first] = [self, method] { return (self->*method)(); };
    }
  }

 private:
  std::map<std::string, std::function<node()>> methods_;
  mutable std::map<std::string, node> cache_;
};
}  // namespace internal
}  // namespace mstch
