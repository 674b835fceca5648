/*
 * Carries one unit of a template with what later steps ask of it: kind, name and source for
 * rendering, line-end and blank flags for the whitespace pass.
 */
#pragma once
#include <string>
#include <utility>

namespace mstch {
using delim_type = std::pair<std::string, std::string>;

class token {
 public:
  enum class type : int {
    text = 0,
    variable = 1,
    section_open = 2,
    section_close = 3,
    inverted_section_open = 4,
    unescaped_variable = 5,
    comment = 6,
    partial = 7,
    delimiter_change = 8
  };

  // left and right are the lengths of the opening and closing delimiters, both 0 for text.
  token(const std::string& source = "", std::size_t left = 0, std::size_t right = 0);

  static type token_info(char c);

  type token_type() const { return type_; }
  const std::string& name() const { return name_; }
  const std::string& raw() const { return raw_; }
  const std::string& partial_prefix() const { return partial_prefix_; }
  void partial_prefix(const std::string& prefix) { partial_prefix_ = prefix; }
  const delim_type& delims() const { return delims_; }
  bool eol() const { return eol_; }
  void eol(bool value) { eol_ = value; }
  bool ws_only() const { return ws_only_; }

 private:
  type type_ = type::text;
  std::string name_;
  std::string raw_;
  // Blanks found before a partial on a standalone line, repeated in front of each of its lines.
  std::string partial_prefix_;
  delim_type delims_;
  // Set on text ending in a newline, and by hand on the empty token after a final tag.
  bool eol_ = false;
  bool ws_only_ = false;
};
}  // namespace mstch
