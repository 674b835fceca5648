#pragma once
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "console/lyra_parsers.hpp"

namespace lyra {
// An executable name and an ordered list of sub-parsers, offered each word in turn.
class cli_parser : public parser_base {
 public:
  cli_parser() = default;
  cli_parser(const cli_parser& other);
  cli_parser& operator=(const cli_parser& other);

  // Appends a clone; a composed parser contributes its sub-parsers one by one.
  cli_parser& add(const parser_base& parser);

  parse_result parse(const args& arguments, const parser_customization& customization = default_parser_customization());
  parse_result parse(const detail::token_iterator& tokens, const parser_customization& customization) const override;

  detail::result validate() const override;
  std::vector<help_text_item> get_help_text() const override;
  std::unique_ptr<parser_base> clone() const override { return std::make_unique<cli_parser>(*this); }
  void writeToStream(std::ostream& os) const;

  exe_name& executable() { return exe_name_; }
  const exe_name& executable() const { return exe_name_; }
  const std::vector<std::unique_ptr<parser_base>>& parsers() const { return parsers_; }

 private:
  exe_name exe_name_;
  std::vector<std::unique_ptr<parser_base>> parsers_;
};

// Composition keeps the left parser's executable name; two options start a fresh parser.
cli_parser operator|(const cli_parser& left, const parser_base& right);
cli_parser operator|(const opt& left, const parser_base& right);

std::ostream& operator<<(std::ostream& os, const cli_parser& parser);
}  // namespace lyra
