/*
 * Turns C++ values into nlohmann::json, with the branch chosen from the type at compile time.
 * write() recurses: struct members, vector elements and map entries are each written by a new
 * jsonizer into a JSON value of their own, while a variant's active alternative goes into the
 * variant's own value.
 */
#pragma once
#include <string>
#include <type_traits>

#include <nlohmann/json.hpp>

#include "qeb/fusion_members.hpp"
#include "qeb/json_traits.hpp"
#include "qeb/variant_types.hpp"

namespace qeb::json::detail {
// Writes mapped values into a JSON value.
struct jsonizer {
  nlohmann::json& value;
  // Set only for a variant's alternative, which carries its type name under "struct".
  bool write_type_tag = false;

  template <class T>
  void write(const T& data) {
    if constexpr (qeb::fusion::is_adapted_struct<T>) {
      if (!value.is_object()) value = nlohmann::json::object();
      if (write_type_tag) {
        value["struct"] = get_type_name_as_string<T>();
        // Cleared after use, so a later write through the same jsonizer adds no tag.
        write_type_tag = false;
      }
      qeb::fusion::detail::for_each_member_linear(
          data, [this](const char* name, const auto& member) { this->write_member(name, member); });
    } else if constexpr (qeb::variant::is_variant<T>) {
      qeb::variant::visit_active(data, [this](const auto& alternative) {
        // Only the struct branch looks at the flag: an int alternative becomes a bare number
        // without a tag.
        jsonizer{value, true}.write(alternative);
      });
    } else if constexpr (is_optional<T>) {
      // An empty optional leaves the value as it was, so in a vector it becomes null: {1, nullopt}
      // gives [1,null].
      if (data) write(*data);
    } else if constexpr (is_vector<T>) {
      value = nlohmann::json::array();
      for (const auto& element : data) {
        nlohmann::json item;
        jsonizer{item}.write(element);
        value.push_back(std::move(item));
      }
    } else if constexpr (is_string_map<T>) {
      value = nlohmann::json::object();
      for (const auto& [key, element] : data) jsonizer{value[key]}.write(element);
    } else if constexpr (std::is_enum_v<T>) {
      value = static_cast<std::underlying_type_t<T>>(data);
    } else if constexpr (std::is_arithmetic_v<T> || std::is_convertible_v<const T&, std::string>) {
      value = data;
    } else {
      // Depends on T, so it fires only when this branch is instantiated.
      static_assert(sizeof(T) == 0, "type cannot be mapped to JSON");
    }
  }

  template <class T>
  void write_member(const std::string& name, const T& member) {
    if constexpr (is_optional<T>) {
      // The key is left out altogether, not written as null.
      if (!member) return;
    }
    nlohmann::json item;
    jsonizer{item}.write(member);
    value[name] = std::move(item);
  }
};
}  // namespace qeb::json::detail
