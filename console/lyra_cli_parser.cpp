/*
 * Runs the words of a command line through an ordered list of sub-parsers and prints the help
 * built from them. For each position the first parser that matches takes its part and returns the
 * tokens left, and the search starts again from the front of the list. Match counts are local to
 * one parse, while bound variables and the executable name are shared with copies of the parser.
 * Failures come back as results, and variables written before one keep their new values.
 */
#include "console/lyra_cli_parser.hpp"

#include <map>

namespace lyra {
namespace {
// An option that has had all the values it takes and is named again by the current word.
const opt* named_again(const parser_base& parser, const detail::token_iterator& tokens,
                       const parser_customization& customization) {
  const auto* option = dynamic_cast<const opt*>(&parser);
  if (option == nullptr || !tokens.has_option_prefix()) return nullptr;
  // This is the current letter within a group of short options, so in -vv the second v is seen as
  // a repeat of -v.
  const auto found = tokens.option();
  return found && option->isMatch(*found, customization) ? option : nullptr;
}

std::string names_of(const opt& option) {
  std::string names;
  for (const auto& name : option.names()) names += (names.empty() ? "" : ", ") + name;
  return names;
}
}  // namespace

// Clones each sub-parser, since the list owns them through unique pointers; the clones still write
// into the same bound variables.
cli_parser::cli_parser(const cli_parser& other) : parser_base(), exe_name_(other.exe_name_) {
  for (const auto& p : other.parsers_) parsers_.push_back(p->clone());
}

cli_parser& cli_parser::operator=(const cli_parser& other) {
  if (this != &other) {
    // Copying first leaves this parser as it was if a clone throws.
    cli_parser copy(other);
    exe_name_ = copy.exe_name_;
    parsers_ = std::move(copy.parsers_);
  }
  return *this;
}

cli_parser& cli_parser::add(const parser_base& parser) {
  // Flattening keeps one list, so that each sub-parser is offered words and counted separately.
  if (const auto* composed = dynamic_cast<const cli_parser*>(&parser)) {
    for (const auto& p : composed->parsers_) parsers_.push_back(p->clone());
  } else {
    parsers_.push_back(parser.clone());
  }
  return *this;
}

detail::result cli_parser::validate() const {
  for (const auto& p : parsers_)
    if (auto valid = p->validate(); !valid) return valid;
  return detail::ok_result();
}

parse_result cli_parser::parse(const args& arguments, const parser_customization& customization) {
  // Set before parsing, so a usage listing has the name even if the parse fails.
  exe_name_.set(arguments.exe_name());
  auto words = std::make_shared<const std::vector<std::string>>(arguments.words());
  return parse(detail::token_iterator(words, customization), customization);
}

parse_result cli_parser::parse(const detail::token_iterator& start, const parser_customization& customization) const {
  // Keyed by address, which stays valid because the list is not changed during a parse; a missing
  // entry starts at 0.
  std::map<const parser_base*, std::uint64_t> counts;
  detail::token_iterator tokens = start;
  while (tokens) {
    bool taken = false;
    // Order matters: a positional parser accepts words that look like options too, so options must
    // be added before it.
    for (const auto& p : parsers_) {
      // A maximum of 0 skips this test, so a vector target goes on taking words, while an ordinary
      // one is passed over after its first match.
      const auto c = p->cardinality();
      if (c.is_bounded() && counts[p.get()] >= c.maximum) {
        // Left to the later parsers, a second -j would end as a positional word or an unrecognised token.
        if (const opt* again = named_again(*p, tokens, customization))
          return parse_result::repeated_option("The option " + names_of(*again) + " is given more than once.");
        continue;
      }
      auto result = p->parse(tokens, customization);
      // A matching option with a bad value ends the parse here; later parsers do not get to try
      // the word.
      if (!result) return result;
      if (result.value().type() == parser_result_type::no_match) continue;
      ++counts[p.get()];
      tokens = result.value().remaining_tokens();
      // Returns ahead of the minimum checks below, so help works even when required words are
      // missing.
      if (result.value().type() == parser_result_type::short_circuit_all) return result;
      taken = true;
      break;
    }
    if (!taken) return parse_result::runtime_error("Unrecognized token: " + tokens.argument());
  }
  // Runs after the last word, because a required parser may match anywhere on the line.
  for (const auto& p : parsers_) {
    const auto c = p->cardinality();
    const auto count = counts[p.get()];
    if ((c.is_bounded() && (count < c.minimum || count > c.maximum)) || c.minimum > count)
      return parse_result::runtime_error("Expected: " + p->get_usage_text());
  }
  return parse_result::ok(detail::parse_state(parser_result_type::matched, tokens));
}

std::vector<help_text_item> cli_parser::get_help_text() const {
  std::vector<help_text_item> items;
  for (const auto& p : parsers_) {
    auto more = p->get_help_text();
    items.insert(items.end(), more.begin(), more.end());
  }
  return items;
}

void cli_parser::writeToStream(std::ostream& os) const {
  // The name is empty if the path given to set() ended in a slash, and the usage line is then left
  // out.
  if (!exe_name_.name().empty()) {
    os << "Usage:\n  " << exe_name_.name();
    for (const auto& p : parsers_) {
      const std::string usage = p->get_usage_text();
      if (usage.empty()) continue;
      // Square brackets mark what may be omitted.
      if (p->cardinality().minimum == 0)
        os << " [" << usage << "]";
      else
        os << " " << usage;
    }
    os << "\n\n";
  }
  for (const auto& p : parsers_) {
    const std::string description = p->get_description_text();
    if (!description.empty()) os << description << "\n\n";
  }
  os << "Options, arguments:";
  for (const auto& item : get_help_text()) os << "\n  " << item.option << "\n\n  " << item.description << "\n";
}

cli_parser operator|(const cli_parser& left, const parser_base& right) {
  cli_parser result(left);
  result.add(right);
  return result;
}

// Needed because an option is no cli_parser and cannot be the left side of the other overload;
// further operands then extend the result.
cli_parser operator|(const opt& left, const parser_base& right) {
  cli_parser result;
  result.add(left);
  result.add(right);
  return result;
}

std::ostream& operator<<(std::ostream& os, const cli_parser& parser) {
  parser.writeToStream(os);
  return os;
}
}  // namespace lyra
