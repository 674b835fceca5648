#pragma once
#include <array>
#include <cstddef>
#include <string_view>

namespace lacuret {
// A few characters looked for in long or many texts. std::string_view::find_first_of asks memchr about every
// character of the text in turn; a table answers each with one load.
class char_set {
 public:
  constexpr explicit char_set(std::string_view chars) {
    for (const char c : chars) members_[static_cast<unsigned char>(c)] = true;
  }
  bool contains(char c) const { return members_[static_cast<unsigned char>(c)]; }
  // The first position from `from` on holding one of the characters, or npos.
  std::size_t find_in(std::string_view text, std::size_t from = 0) const {
    for (std::size_t i = from; i < text.size(); ++i)
      if (contains(text[i])) return i;
    return std::string_view::npos;
  }

 private:
  std::array<bool, 256> members_{};
};
}  // namespace lacuret
