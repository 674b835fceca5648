/*
 * Hides the type of a target variable behind a small class hierarchy, so that parsers can store
 * text or a flag without knowing it. A parser asks isFlag() to learn which of the two bases it
 * holds and then calls setValue() or setFlag(). Text goes through parse_string() to the
 * from_string() overload for the value's type.
 */
#pragma once
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "console/lyra_result.hpp"

namespace lyra::detail {
// Text to value; false when the text is not a whole value of the type.
bool from_string(const std::string& text, std::string& out);
bool from_string(const std::string& text, unsigned long& out);
bool from_string(const std::string& text, bool& out);

// The overload is chosen by the type of out. For a type from outside this namespace it must be
// declared above this template, because argument-dependent lookup would not find it later.
template <class T>
result parse_string(const std::string& text, T& out) {
  if (from_string(text, out)) return ok_result();
  return result::runtime_error("Unable to convert '" + text + "' to destination type");
}

// The variable an option or positional word writes into.
class BoundRef {
 public:
  virtual ~BoundRef() = default;
  virtual bool isContainer() const { return false; }
  virtual bool isFlag() const { return false; }
};

class BoundValueRefBase : public BoundRef {
 public:
  virtual result setValue(const std::string& text) = 0;
};

class BoundFlagRefBase : public BoundRef {
 public:
  // Parsers downcast on this answer alone, so it must hold for exactly the classes derived from
  // this base.
  bool isFlag() const override { return true; }
  virtual parser_result setFlag(bool flag) = 0;
};

template <class T>
struct is_vector : std::false_type {};
template <class E>
struct is_vector<std::vector<E>> : std::true_type {};
template <class T>
struct is_optional : std::false_type {};
template <class E>
struct is_optional<std::optional<E>> : std::true_type {};

template <class T>
class BoundValueRef : public BoundValueRefBase {
 public:
  explicit BoundValueRef(T& ref) : ref_(ref) {}
  // A container makes the parser's cardinality unbounded, so each further match appends.
  bool isContainer() const override { return is_vector<T>::value; }

  result setValue(const std::string& text) override {
    // Vectors and optionals convert an element: a vector grows by one, an optional is overwritten.
    // The temporary keeps the target as it was if conversion fails.
    if constexpr (is_vector<T>::value || is_optional<T>::value) {
      typename T::value_type item{};
      auto converted = parse_string(text, item);
      if (!converted) return converted;
      if constexpr (is_vector<T>::value)
        ref_.push_back(std::move(item));
      else
        ref_ = std::move(item);
      return converted;
    } else {
      T item{};
      auto converted = parse_string(text, item);
      if (converted) ref_ = std::move(item);
      return converted;
    }
  }

 private:
  // Not owned: the variable must outlive the parser and its copies, which write into it too.
  T& ref_;
};

class BoundFlagRef : public BoundFlagRefBase {
 public:
  explicit BoundFlagRef(bool& ref) : ref_(ref) {}
  parser_result setFlag(bool flag) override {
    ref_ = flag;
    return parser_result::ok(parser_result_type::matched);
  }

 private:
  bool& ref_;
};

// Lets the function decide the outcome, such as an error or an early end of the parse.
class BoundFlagLambda : public BoundFlagRefBase {
 public:
  explicit BoundFlagLambda(std::function<parser_result(bool)> function) : function_(std::move(function)) {}
  parser_result setFlag(bool flag) override { return function_(flag); }

 private:
  std::function<parser_result(bool)> function_;
};
}  // namespace lyra::detail
