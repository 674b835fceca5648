/*
 * Classifies a piece of template source and extracts a tag's trimmed name. Two zero lengths mean
 * text; otherwise the bytes between the delimiters decide, with the "=" and brace forms tested
 * before the one-character marks.
 */
#include "third/mustache/token.hpp"

#include "third/mustache/blanks.hpp"

namespace mstch {
token::type token::token_info(char c) {
  switch (c) {
    case '!': return type::comment;
    case '#': return type::section_open;
    case '&': return type::unescaped_variable;
    case '/': return type::section_close;
    case '>': return type::partial;
    case '^': return type::inverted_section_open;
    default: return type::variable;
  }
}

token::token(const std::string& source, std::size_t left, std::size_t right) : raw_(source) {
  if (left == 0 && right == 0) {
    type_ = type::text;
    eol_ = !source.empty() && source.back() == '\n';
    ws_only_ = source.find_first_not_of(" \t\r\n") == std::string::npos;
    return;
  }
  // A tag whose closing delimiter overlaps its opening one has no inside at all.
  const std::size_t inner_begin = left;
  const std::size_t inner_end = source.size() > left + right ? source.size() - right : left;
  if (inner_end > inner_begin) {
    const char first = source[inner_begin];
    const char last = source[inner_end - 1];
    // This return and the next leave delims_ empty; rendering reads the delimiters of section
    // openings only.
    if (first == '=' && last == '=') {
      type_ = type::delimiter_change;
      return;
    }
    if (first == '{' && last == '}' && inner_end - inner_begin >= 2) {
      type_ = type::unescaped_variable;
      name_ = trim_blanks(source.substr(inner_begin + 1, inner_end - inner_begin - 2));
      return;
    }
  }
  auto begin = first_not_ws(source.begin() + inner_begin, source.begin() + inner_end);
  std::size_t name_begin = begin - source.begin();
  type_ = type::variable;
  // For "{{# a }}" the mark is at 2, so the name is cut from 3 and trimmed to "a". A tag with only
  // blanks inside stays a variable with an empty name.
  if (name_begin < inner_end) {
    type_ = token_info(source[name_begin]);
    if (type_ != type::variable) ++name_begin;
  }
  name_ = trim_blanks(source.substr(name_begin, inner_end - name_begin));
  delims_ = {source.substr(0, std::min(left, source.size())),
             source.substr(source.size() - std::min(right, source.size()))};
}
}  // namespace mstch
