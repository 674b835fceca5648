/*
 * Lets generic code handle std::variant and boost::variant alike, by listing the alternative types
 * or by visiting the active value.
 */
#pragma once
#include <type_traits>
#include <variant>

#include <boost/variant.hpp>

namespace qeb::variant {
// Left undefined, so a type that is neither variant fails to compile.
template <class V>
struct alternatives;
template <class... Ts>
struct alternatives<std::variant<Ts...>> {
  // The comma fold runs left to right, and type_identity means no alternative has to be
  // constructed.
  template <class F>
  static void each(F&& visit) {
    (visit(std::type_identity<Ts>{}), ...);
  }
};
template <class... Ts>
struct alternatives<boost::variant<Ts...>> {
  template <class F>
  static void each(F&& visit) {
    (visit(std::type_identity<Ts>{}), ...);
  }
};

// The match is exact: a const or reference-qualified variant type gives false.
template <class V>
inline constexpr bool is_variant = false;
template <class... Ts>
inline constexpr bool is_variant<std::variant<Ts...>> = true;
template <class... Ts>
inline constexpr bool is_variant<boost::variant<Ts...>> = true;

// Calls visit(std::type_identity<Alternative>{}) for each alternative of V, in declaration order.
template <class V, class F>
void for_each_type(F&& visit) {
  alternatives<V>::each(visit);
}

// Calls visit(active alternative) for std::variant and boost::variant alike.
template <class... Ts, class F>
decltype(auto) visit_active(const std::variant<Ts...>& v, F&& visit) {
  return std::visit(visit, v);
}
template <class... Ts, class F>
decltype(auto) visit_active(const boost::variant<Ts...>& v, F&& visit) {
  return boost::apply_visitor(visit, v);
}
}  // namespace qeb::variant
