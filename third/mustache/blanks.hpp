#pragma once
#include <string>

namespace mstch {
// Only the blank (32) counts here: tabs stay part of names.
template <class It>
It first_not_ws(It begin, It end) {
  while (begin != end && *begin == ' ') ++begin;
  return begin;
}

template <class ReverseIt>
auto reverse(ReverseIt it) {
  return it.base();
}

inline std::string trim_blanks(const std::string& text) {
  auto begin = first_not_ws(text.begin(), text.end());
  auto end = reverse(first_not_ws(text.rbegin(), std::string::const_reverse_iterator(begin)));
  return std::string(begin, end);
}
}  // namespace mstch
