#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "console/lyra_bound.hpp"
#include "console/lyra_result.hpp"
#include "console/lyra_tokens.hpp"

namespace lyra {
struct help_text_item {
  std::string option;
  std::string description;
};

namespace detail {
// How often a parser may match; a maximum of 0 means unbounded.
struct parser_cardinality {
  std::uint64_t minimum = 0;
  std::uint64_t maximum = 1;
  bool is_bounded() const { return maximum > 0; }
};
}  // namespace detail

class parser_base {
 public:
  virtual ~parser_base() = default;
  virtual detail::result validate() const { return detail::ok_result(); }
  virtual parse_result parse(const detail::token_iterator& tokens, const parser_customization& customization) const = 0;
  virtual detail::parser_cardinality cardinality() const { return {0, 1}; }
  virtual std::string get_usage_text() const { return ""; }
  virtual std::vector<help_text_item> get_help_text() const { return {}; }
  virtual std::string get_description_text() const { return ""; }
  virtual std::unique_ptr<parser_base> clone() const = 0;
};

// Options and positional words: a shared target (copies write into the same variable), a hint and a description.
template <class Derived>
class bound_parser : public parser_base {
 public:
  Derived& help(std::string text) {
    description_ = std::move(text);
    return static_cast<Derived&>(*this);
  }
  detail::parser_cardinality cardinality() const override { return cardinality_; }
  const std::string& hint() const { return hint_; }
  const std::string& description() const { return description_; }

 protected:
  bound_parser(std::shared_ptr<detail::BoundRef> ref, std::string hint)
      : ref_(std::move(ref)), hint_(std::move(hint)) {
    if (ref_->isContainer()) cardinality_ = {0, 0};
  }

  std::shared_ptr<detail::BoundRef> ref_;
  std::string hint_;
  std::string description_;
  detail::parser_cardinality cardinality_;
};

class opt : public bound_parser<opt> {
 public:
  explicit opt(bool& flag);
  explicit opt(std::function<parser_result(bool)> flag_function);
  template <class T>
  opt(T& ref, std::string hint)
      : bound_parser(std::make_shared<detail::BoundValueRef<T>>(ref), std::move(hint)) {}

  // Adds a name; -abc (first two characters differ) stands for -a, -b and -c.
  opt& name(const std::string& option_name);
  const std::vector<std::string>& names() const { return names_; }
  bool isMatch(const std::string& option_name, const parser_customization& customization) const;

  detail::result validate() const override;
  parse_result parse(const detail::token_iterator& tokens, const parser_customization& customization) const override;
  std::string get_usage_text() const override;
  std::vector<help_text_item> get_help_text() const override;
  std::unique_ptr<parser_base> clone() const override { return std::make_unique<opt>(*this); }

 private:
  std::vector<std::string> names_;
};

// -?, -h and --help: sets the flag and ends the parse at once.
class help : public opt {
 public:
  explicit help(bool& show_help_flag);
  help& description(std::string text) {
    program_description_ = std::move(text);
    return *this;
  }
  std::string get_description_text() const override { return program_description_; }
  std::unique_ptr<parser_base> clone() const override { return std::make_unique<help>(*this); }

 private:
  std::string program_description_;
};

// A positional word: takes the current argument whatever it looks like.
class arg : public bound_parser<arg> {
 public:
  template <class T>
  arg(T& ref, std::string hint) : bound_parser(std::make_shared<detail::BoundValueRef<T>>(ref), std::move(hint)) {}

  parse_result parse(const detail::token_iterator& tokens, const parser_customization& customization) const override;
  std::string get_usage_text() const override;
  std::vector<help_text_item> get_help_text() const override;
  std::unique_ptr<parser_base> clone() const override { return std::make_unique<arg>(*this); }
};

// The executable name, shared between copies of a parser.
class exe_name {
 public:
  exe_name() : name_(std::make_shared<std::string>("<executable>")) {}
  explicit exe_name(std::string& target) : exe_name() { target_ = std::make_shared<std::reference_wrapper<std::string>>(target); }
  const std::string& name() const { return *name_; }
  // Keeps the part after the last '/' or '\'.
  void set(const std::string& path);
  parse_result parse(const detail::token_iterator& tokens, const parser_customization& customization) const;

 private:
  std::shared_ptr<std::string> name_;
  std::shared_ptr<std::reference_wrapper<std::string>> target_;
};
}  // namespace lyra
