/*
 * Splits the command line into words and walks them as options, values and plain arguments. The
 * position is a word index plus, within a group of short options, the index of the current letter.
 * Reading leaves the position alone and the pop methods move it, while copies share the unchanging
 * word list, so a parser can advance its own copy cheaply.
 */
#include "console/lyra_tokens.hpp"

namespace lyra {
args::args(int argc, const char* const* argv) {
  // The argument count may be 0, and the name then stays empty.
  if (argc > 0) exe_name_ = argv[0];
  for (int i = 1; i < argc; ++i) words_.emplace_back(argv[i]);
}

namespace detail {
token_iterator::token_iterator(std::shared_ptr<const std::vector<std::string>> words,
                               const parser_customization& customization)
    : words_(std::move(words)),
      delimiters_(customization.token_delimiters()),
      prefix_(customization.option_prefix()) {}

bool token_iterator::has_option_prefix() const {
  return *this && !argument().empty() && is_prefix(argument()[0]);
}

bool token_iterator::has_long_option_prefix() const {
  return has_option_prefix() && argument().size() > 1 && is_prefix(argument()[1]);
}

bool token_iterator::has_short_option_prefix() const { return has_option_prefix() && !has_long_option_prefix(); }

bool token_iterator::has_value_delimiter() const {
  return *this && argument().find_first_of(delimiters_) != std::string::npos;
}

std::optional<std::string> token_iterator::option() const {
  // With = as a delimiter, --name=value gives --name; without one the whole word is the name.
  if (has_long_option_prefix()) return argument().substr(0, argument().find_first_of(delimiters_));
  if (has_short_option_prefix()) {
    std::string name(1, argument()[0]);
    // A lone prefix character has no letter after it and is returned as it is.
    if (group_position_ < argument().size()) name += argument()[group_position_];
    return name;
  }
  return std::nullopt;
}

bool token_iterator::value_in_next_argument() const {
  if (has_value_delimiter()) return false;
  if (has_long_option_prefix()) return true;
  // At letter index 1, -n5 has 2 < 3 and holds its value itself; -n has 2 >= 2 and looks to the
  // next word.
  return group_position_ + 1 >= argument().size();
}

std::optional<std::string> token_iterator::value() const {
  if (!has_option_prefix()) return std::nullopt;
  // Only the first delimiter splits, so --set=a=b gives a=b, and --set= gives an empty value.
  if (has_value_delimiter()) return argument().substr(argument().find_first_of(delimiters_) + 1);
  if (!value_in_next_argument()) return argument().substr(group_position_ + 1);
  // The next word is taken even if it begins like an option.
  if (index_ + 1 < words_->size()) return (*words_)[index_ + 1];
  return std::nullopt;
}

token token_iterator::current() const {
  if (!*this) return {};
  if (auto name = option()) return {token_type::option, *name};
  return {token_type::argument, argument()};
}

void token_iterator::next_argument() {
  ++index_;
  // Index 0 is the prefix, so 1 is the first letter of a new group.
  group_position_ = 1;
}

token_iterator& token_iterator::pop_flag() {
  // From -ab at a this steps to b; at the last letter, or for a long option, it moves to the next
  // word.
  if (has_short_option_prefix() && group_position_ + 1 < argument().size())
    ++group_position_;
  else
    next_argument();
  return *this;
}

token_iterator& token_iterator::pop_argument() {
  next_argument();
  return *this;
}

token_iterator& token_iterator::pop_option_and_value() {
  // A value taken from the next argument consumes it too; one written inside the argument does not.
  const bool two = value_in_next_argument();
  // The test above had to come first, as it reads the word being left here.
  next_argument();
  if (two) next_argument();
  return *this;
}
}  // namespace detail
}  // namespace lyra
