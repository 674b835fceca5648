#pragma once
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "qeb/fusion_members.hpp"
#include "qeb/json_traits.hpp"
#include "qeb/variant_types.hpp"

namespace qeb::json {
// Lets a caller learn which variant objects matched none of their alternatives (the read itself does not fail).
struct read_report {
  // The "struct" value of each unmatched variant object, or "" when it had none.
  std::vector<std::string> unmatched_variant_tags;
  bool all_variants_matched() const { return unmatched_variant_tags.empty(); }
};
}  // namespace qeb::json

namespace qeb::json::detail {
std::string compact(const nlohmann::json& value);
[[noreturn]] void throw_not_an_object(const nlohmann::json& value);
[[noreturn]] void throw_missing_key(const std::string& name, const nlohmann::json& object);
[[noreturn]] void throw_not_an_array(const nlohmann::json& value);
[[noreturn]] void throw_not_a_json_object(const nlohmann::json& value);
// null, [] and {} stand for an absent optional.
bool counts_as_absent(const nlohmann::json& value);
// The "struct" text of an object, or nullptr.
const std::string* type_tag_of(const nlohmann::json& value);

[[noreturn]] void throw_not_an_integer(const nlohmann::json& value, const std::string& low, const std::string& high);

// A JSON number as an integer of type T, refusing what T cannot hold exactly: converting such a number (1e300,
// -1 for an unsigned field, 2.5) would be undefined or would silently change it.
template <class T>
T read_integer(const nlohmann::json& value) {
  using limits = std::numeric_limits<T>;
  const auto refuse = [&value]() {
    throw_not_an_integer(value, std::to_string(limits::min()), std::to_string(limits::max()));
  };
  if (value.is_number_unsigned()) {
    const auto number = value.get<std::uint64_t>();
    if (number > static_cast<std::uint64_t>(limits::max())) refuse();
    return static_cast<T>(number);
  }
  if (value.is_number_integer()) {
    const auto number = value.get<std::int64_t>();
    if (number < 0 ? !limits::is_signed || number < static_cast<std::int64_t>(limits::min())
                   : static_cast<std::uint64_t>(number) > static_cast<std::uint64_t>(limits::max()))
      refuse();
    return static_cast<T>(number);
  }
  if (value.is_number_float()) {
    const double number = value.get<double>();
    // T holds [-2^digits, 2^digits) for signed types and [0, 2^digits) for unsigned ones; both bounds are exact.
    const double bound = std::ldexp(1.0, limits::digits);
    const double low = limits::is_signed ? -bound : 0.0;
    if (!std::isfinite(number) || number != std::trunc(number) || number < low || number >= bound) refuse();
    return static_cast<T>(number);
  }
  return value.get<T>();  // not a number: the library's type error
}

// Reads mapped values from a JSON value into existing objects.
struct dejsonizer {
  const nlohmann::json& value;
  read_report* report = nullptr;

  template <class V>
  struct variant_checker {
    const nlohmann::json& object;
    V& target;
    read_report* report;
    bool found = false;

    template <class Alternative>
    void operator()(std::type_identity<Alternative>) {
      if (found) return;
      const std::string* tag = type_tag_of(object);
      if (tag == nullptr || *tag != get_type_name_as_string<Alternative>()) return;
      Alternative fresh{};
      dejsonizer{object, report}.read(fresh);
      target = std::move(fresh);
      found = true;
    }
  };

  template <class T>
  void read(T& data) const {
    if constexpr (qeb::fusion::is_adapted_struct<T>) {
      if (!value.is_object()) throw_not_an_object(value);
      qeb::fusion::detail::for_each_member_linear(
          data, [this](const char* name, auto& member) { this->read_member(name, member); });
    } else if constexpr (qeb::variant::is_variant<T>) {
      variant_checker<T> checker{value, data, report};
      qeb::variant::for_each_type<T>(checker);
      if (!checker.found && report != nullptr) {
        const std::string* tag = type_tag_of(value);
        report->unmatched_variant_tags.push_back(tag ? *tag : std::string());
      }
    } else if constexpr (is_optional<T>) {
      if (counts_as_absent(value)) return;
      typename T::value_type contained{};
      read(contained);
      data = std::move(contained);
    } else if constexpr (is_vector<T>) {
      if (!value.is_array()) throw_not_an_array(value);
      data.clear();
      for (const auto& item : value) {
        typename T::value_type element{};
        dejsonizer{item, report}.read(element);
        data.push_back(std::move(element));
      }
    } else if constexpr (is_string_map<T>) {
      if (!value.is_object()) throw_not_a_json_object(value);
      data.clear();
      for (const auto& [key, item] : value.items()) {
        typename T::mapped_type element{};
        dejsonizer{item, report}.read(element);
        data.emplace(key, std::move(element));
      }
    } else if constexpr (std::is_enum_v<T>) {
      data = static_cast<T>(read_integer<std::underlying_type_t<T>>(value));
    } else if constexpr (std::is_integral_v<T> && !std::is_same_v<T, bool>) {
      data = read_integer<T>(value);
    } else if constexpr (std::is_arithmetic_v<T> || std::is_same_v<T, std::string>) {
      data = value.get<T>();
    } else {
      static_assert(sizeof(T) == 0, "type cannot be mapped from JSON");
    }
  }

  template <class T>
  void read_member(const std::string& name, T& member) const {
    auto found = value.is_object() ? value.find(name) : value.end();
    if constexpr (is_optional<T>) {
      if (found == value.end()) return;
    } else {
      if (found == value.end()) throw_missing_key(name, value);
    }
    dejsonizer{*found, report}.read(member);
  }
};
}  // namespace qeb::json::detail
