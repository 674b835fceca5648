#pragma once
#include <string>
#include <utility>

#include "console/lyra_tokens.hpp"

// Parse problems travel as result values, never as exceptions.
namespace lyra {
enum class parser_result_type { matched = 0, no_match = 1, short_circuit_all = 2 };

namespace detail {
// A repeated option is told apart: it is one plain line, with no usage listing to go with it.
enum class result_type { ok = 0, logic_error = 1, runtime_error = 2, repeated_option = 3 };

class result_base {
 public:
  explicit operator bool() const { return type_ == result_type::ok; }
  result_type type() const { return type_; }
  const std::string& message() const { return message_; }

 protected:
  result_base(result_type type, std::string message) : type_(type), message_(std::move(message)) {}

 private:
  result_type type_;
  std::string message_;
};

template <class T>
class basic_result : public result_base {
 public:
  static basic_result ok(T value) { return basic_result(result_type::ok, "", std::move(value)); }
  static basic_result logic_error(std::string message) {
    return basic_result(result_type::logic_error, std::move(message), T{});
  }
  static basic_result runtime_error(std::string message) {
    return basic_result(result_type::runtime_error, std::move(message), T{});
  }
  static basic_result repeated_option(std::string message) {
    return basic_result(result_type::repeated_option, std::move(message), T{});
  }
  // Carries a failure of another result type over unchanged.
  template <class U>
  static basic_result from_failure(const basic_result<U>& failed) {
    return basic_result(failed.type(), failed.message(), T{});
  }
  const T& value() const { return value_; }

 private:
  basic_result(result_type type, std::string message, T value)
      : result_base(type, std::move(message)), value_(std::move(value)) {}
  T value_;
};

struct empty_value {};
using result = basic_result<empty_value>;
inline result ok_result() { return result::ok({}); }

// One step of a parse: what happened and the tokens still to read.
class parse_state {
 public:
  parse_state() = default;
  parse_state(parser_result_type type, token_iterator remaining) : type_(type), remaining_(std::move(remaining)) {}
  parser_result_type type() const { return type_; }
  const token_iterator& remaining_tokens() const { return remaining_; }

 private:
  parser_result_type type_ = parser_result_type::no_match;
  token_iterator remaining_;
};
}  // namespace detail

using parser_result = detail::basic_result<parser_result_type>;
using parse_result = detail::basic_result<detail::parse_state>;
}  // namespace lyra
