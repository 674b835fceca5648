#pragma once
#include <string>

#include <nlohmann/json.hpp>

#include "qeb/json_reader.hpp"
#include "qeb/json_writer.hpp"

// JSON mapping of adapted structures by member name; variants carry their type name under "struct".
namespace qeb::json {
template <class T>
nlohmann::json to_json(const T& data) {
  nlohmann::json value;
  detail::jsonizer{value}.write(data);
  return value;
}

template <class T>
T from_json(const nlohmann::json& value) {
  T data{};
  detail::dejsonizer{value}.read(data);
  return data;
}

template <class T>
T from_json(const nlohmann::json& value, read_report& report) {
  T data{};
  detail::dejsonizer{value, &report}.read(data);
  return data;
}

// Strict parse (no comments); a syntax error raises nlohmann::json::parse_error.
template <class T>
T from_json(const std::string& text) {
  return from_json<T>(nlohmann::json::parse(text));
}

template <class T>
T from_json(const std::string& text, read_report& report) {
  return from_json<T>(nlohmann::json::parse(text), report);
}

// Also accepts string literals as JSON text.
template <class T>
T from_json(const char* text) {
  return from_json<T>(std::string(text));
}
}  // namespace qeb::json
