/*
 * Compile-time tests that recognise vectors, string-keyed maps and optionals, and a function
 * giving a type's name as text. Each test is false by default and turned true by partial
 * specialisation, so a const or reference type does not match and has to be stripped of those
 * first.
 */
#pragma once
#include <map>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include <boost/optional.hpp>
#include <boost/type_index.hpp>

namespace qeb::json::detail {
template <class T>
inline constexpr bool is_vector = false;
template <class T, class A>
inline constexpr bool is_vector<std::vector<T, A>> = true;

template <class T>
inline constexpr bool is_string_map = false;
// The key must be std::string itself: std::map<int, T> stays false.
template <class T, class C, class A>
inline constexpr bool is_string_map<std::map<std::string, T, C, A>> = true;

template <class T>
inline constexpr bool is_optional = false;
template <class T>
inline constexpr bool is_optional<std::optional<T>> = true;
template <class T>
inline constexpr bool is_optional<boost::optional<T>> = true;

// The fully qualified name written under "struct", e.g. "kuzo::cli::remote_procedure::sync_t".
std::string strip_type_keyword(std::string name);
template <class T>
std::string get_type_name_as_string() {
  return strip_type_keyword(boost::typeindex::type_id<T>().pretty_name());
}
}  // namespace qeb::json::detail
