#pragma once
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace lyra {
// What separates an option from its value and what starts an option.
class parser_customization {
 public:
  virtual ~parser_customization() = default;
  virtual std::string token_delimiters() const = 0;
  virtual std::string option_prefix() const = 0;
};

class default_parser_customization : public parser_customization {
 public:
  std::string token_delimiters() const override { return " ="; }
  std::string option_prefix() const override { return "-"; }
};

// The process arguments: the executable name and the words after it.
class args {
 public:
  args(int argc, const char* const* argv);
  args(std::string exe_name, std::vector<std::string> words) : exe_name_(std::move(exe_name)), words_(std::move(words)) {}
  const std::string& exe_name() const { return exe_name_; }
  const std::vector<std::string>& words() const { return words_; }

 private:
  std::string exe_name_;
  std::vector<std::string> words_;
};

namespace detail {
enum class token_type { none, option, argument };

struct token {
  token_type type = token_type::none;
  std::string name;
};

// A cursor over the words, with a position inside a group of short flags such as -mu.
class token_iterator {
 public:
  token_iterator() = default;
  token_iterator(std::shared_ptr<const std::vector<std::string>> words, const parser_customization& customization);

  explicit operator bool() const { return words_ && index_ < words_->size(); }
  const std::string& argument() const { return (*words_)[index_]; }

  bool has_option_prefix() const;
  bool has_long_option_prefix() const;
  bool has_short_option_prefix() const;
  bool has_value_delimiter() const;

  // The option named by the current position, as found in the argument (-j of -j4, --jobs of --jobs=4).
  std::optional<std::string> option() const;
  // The value of the current option: after a delimiter, the rest of a short group, or the next argument.
  std::optional<std::string> value() const;
  token current() const;

  // Moves past a flag: the next letter of a short group, else the next argument.
  token_iterator& pop_flag();
  // Moves past the current argument.
  token_iterator& pop_argument();
  // Moves past an option and its value (one argument, or two when the value was the next one).
  token_iterator& pop_option_and_value();

 private:
  bool is_prefix(char c) const { return prefix_.find(c) != std::string::npos; }
  bool value_in_next_argument() const;
  void next_argument();

  std::shared_ptr<const std::vector<std::string>> words_;
  std::string delimiters_;
  std::string prefix_;
  std::size_t index_ = 0;
  std::size_t group_position_ = 1;
};
}  // namespace detail
}  // namespace lyra
