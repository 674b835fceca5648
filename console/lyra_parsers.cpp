/*
 * Implements the parsers for options, positional words and the executable name. Each looks at the
 * current token, returns no_match with the tokens untouched if it is not concerned, or else writes
 * to its bound target and returns a copy of the tokens moved past what it used. The caller's
 * iterator is never changed, so another parser can be tried from the same place. A word that
 * matches but cannot be converted is an error, not a no_match.
 */
#include "console/lyra_parsers.hpp"

namespace lyra {
namespace {
std::string join(const std::vector<std::string>& items, const std::string& separator) {
  std::string out;
  for (std::size_t i = 0; i < items.size(); ++i) out += (i ? separator : "") + items[i];
  return out;
}

// Brings any prefix characters to dashes so that names compare equal: with "-/" as the prefix set,
// /h becomes -h and //help becomes --help. A name without a prefix stays as it is.
std::string normalise(const std::string& name, const std::string& prefix) {
  auto is_prefix = [&](std::size_t i) { return name.size() > i && prefix.find(name[i]) != std::string::npos; };
  if (is_prefix(0) && is_prefix(1)) return "--" + name.substr(2);
  if (is_prefix(0)) return "-" + name.substr(1);
  return name;
}

parse_result state(parser_result_type type, const detail::token_iterator& remaining) {
  return parse_result::ok(detail::parse_state(type, remaining));
}
}  // namespace

opt::opt(bool& flag) : bound_parser(std::make_shared<detail::BoundFlagRef>(flag), "") {}

opt::opt(std::function<parser_result(bool)> flag_function)
    : bound_parser(std::make_shared<detail::BoundFlagLambda>(std::move(flag_function)), "") {}

opt& opt::name(const std::string& option_name) {
  // The length test keeps -v whole, and the equal first characters keep --all whole.
  if (option_name.size() > 2 && option_name[0] != option_name[1]) {
    for (std::size_t i = 1; i < option_name.size(); ++i) names_.push_back(std::string(1, option_name[0]) + option_name[i]);
  } else {
    names_.push_back(option_name);
  }
  return *this;
}

bool opt::isMatch(const std::string& option_name, const parser_customization& customization) const {
  const std::string prefix = customization.option_prefix();
  // Both sides are normalised, so declared names can use dashes whatever prefix the user types.
  const std::string wanted = normalise(option_name, prefix);
  for (const auto& declared : names_)
    if (normalise(declared, prefix) == wanted) return true;
  return false;
}

detail::result opt::validate() const {
  // Checked at each parse, so a wrongly declared option reports a logic error even when the word
  // is not meant for it.
  if (names_.empty()) return detail::result::logic_error("No options supplied to opt");
  for (const auto& n : names_) {
    if (n.empty()) return detail::result::logic_error("Option name cannot be empty");
    if (n[0] != '-') return detail::result::logic_error("Option name must begin with '-'");
  }
  return detail::ok_result();
}

parse_result opt::parse(const detail::token_iterator& tokens, const parser_customization& customization) const {
  if (auto valid = validate(); !valid) return parse_result::from_failure(valid);
  if (!tokens || !tokens.has_option_prefix()) return state(parser_result_type::no_match, tokens);
  // The prefix test above guarantees a value here.
  const std::string found = *tokens.option();
  if (!isMatch(found, customization)) return state(parser_result_type::no_match, tokens);

  detail::token_iterator rest = tokens;
  // Decides the cast: flag targets derive from BoundFlagRefBase, all others from
  // BoundValueRefBase.
  if (ref_->isFlag()) {
    // Moves one letter on within a group, so -ab leaves b for the next round.
    rest.pop_flag();
    auto flagged = static_cast<detail::BoundFlagRefBase&>(*ref_).setFlag(true);
    if (!flagged) return parse_result::from_failure(flagged);
    if (flagged.value() == parser_result_type::short_circuit_all)
      return state(parser_result_type::short_circuit_all, rest);
    return state(parser_result_type::matched, rest);
  }
  // Read from tokens, which still stand on the option; rest is moved only once a value is known to
  // exist.
  const auto value = tokens.value();
  if (!value) return parse_result::runtime_error("Expected argument following " + found);
  rest.pop_option_and_value();
  auto set = static_cast<detail::BoundValueRefBase&>(*ref_).setValue(*value);
  if (!set) return parse_result::from_failure(set);
  return state(parser_result_type::matched, rest);
}

std::string opt::get_usage_text() const { return join(names_, "|"); }

std::vector<help_text_item> opt::get_help_text() const {
  std::string first = join(names_, ", ");
  if (!hint_.empty()) first += " <" + hint_ + ">";
  return {{first, description_}};
}

// The flag is captured by reference and must outlive the parser and its clones.
help::help(bool& show_help_flag)
    : opt([&show_help_flag](bool flag) {
        show_help_flag = flag;
        return parser_result::ok(parser_result_type::short_circuit_all);
      }) {
  name("-?");
  name("-h");
  name("--help");
  // Qualified because plain help inside this class names the class itself, not the setter of the
  // base.
  opt::help("Display usage information.");
}

parse_result arg::parse(const detail::token_iterator& tokens, const parser_customization&) const {
  if (!tokens) return state(parser_result_type::no_match, tokens);
  // For an unsigned long target the word abc fails to convert and ends the parse.
  auto set = static_cast<detail::BoundValueRefBase&>(*ref_).setValue(tokens.argument());
  if (!set) return parse_result::from_failure(set);
  detail::token_iterator rest = tokens;
  rest.pop_argument();
  return state(parser_result_type::matched, rest);
}

std::string arg::get_usage_text() const {
  if (hint_.empty()) return "";
  const auto c = cardinality();
  std::string text;
  // A minimum of 2 without an upper bound shows the hint twice and then the bracketed repeating
  // form.
  if (c.minimum > 0) {
    for (std::uint64_t i = 0; i < c.minimum; ++i) text += (i ? " <" : "<") + hint_ + ">";
    if (!c.is_bounded()) text += " [<" + hint_ + ">...]";
  } else if (!c.is_bounded()) {
    text = "[<" + hint_ + ">...]";
  }
  return text;
}

std::vector<help_text_item> arg::get_help_text() const { return {{get_usage_text(), description_}}; }

void exe_name::set(const std::string& path) {
  // Both separators count on every platform: C:\bin\app and /bin/app give app, and a path without
  // either is kept whole.
  const auto slash = path.find_last_of("/\\");
  *name_ = slash == std::string::npos ? path : path.substr(slash + 1);
  // The optional outside variable receives the shortened name, not the path.
  if (target_) target_->get() = *name_;
}

// Never takes a word, since the name comes from set().
parse_result exe_name::parse(const detail::token_iterator& tokens, const parser_customization&) const {
  return state(parser_result_type::no_match, tokens);
}
}  // namespace lyra
