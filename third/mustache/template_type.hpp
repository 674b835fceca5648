/*
 * Holds a template as a token list, either cut from text at construction or appended token by
 * token as a section body.
 */
#pragma once
#include <string>
#include <vector>

#include "third/mustache/token.hpp"

namespace mstch {
class template_type {
 public:
  template_type() = default;
  explicit template_type(const std::string& text);
  template_type(const std::string& text, const delim_type& delims);

  std::vector<token>::const_iterator begin() const { return tokens_.begin(); }
  std::vector<token>::const_iterator end() const { return tokens_.end(); }
  // Stores the token as it is; the whitespace pass does not run again.
  void operator<<(const token& t) { tokens_.push_back(t); }
  std::size_t size() const { return tokens_.size(); }
  const token& operator[](std::size_t i) const { return tokens_[i]; }

 private:
  void tokenize(const std::string& text);
  void process_text(const std::string& text, std::size_t a, std::size_t b);
  void change_delimiters(const token& tag);
  void strip_whitespace();
  void store_prefixes(std::size_t line_begin, std::size_t line_end);

  std::vector<token> tokens_;
  // A delimiter tag changes these for the rest of this text only.
  std::string open_ = "{{";
  std::string close_ = "}}";
};
}  // namespace mstch
