#pragma once
#include <string>

#include <nlohmann/json.hpp>

#include "qeb/input_error.hpp"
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

// Strict parse (no comments); a syntax error raises nlohmann::json::parse_error. Text nested deeper than
// `max_depth` raises qeb::input_error before any value is built: copying, printing and freeing a value recurse
// once per level, and no record of the program comes near the bound.
nlohmann::json parse(const std::string& text, std::size_t max_depth = 512);

template <class T>
T from_json(const std::string& text) {
  return from_json<T>(parse(text));
}

template <class T>
T from_json(const std::string& text, read_report& report) {
  return from_json<T>(parse(text), report);
}

// A record from text the program was handed (a file, a service's answer, a peer's message): text that is no
// JSON or does not fit the record is that text's fault, reported in one line as "<context>: <why>".
template <class T>
T read_given(const std::string& text, const std::string& context) {
  try {
    return from_json<T>(text);
  } catch (const nlohmann::json::exception& error) {
    throw input_error(context + ": " + error.what());
  } catch (const input_error& error) {
    throw input_error(context + ": " + error.what());
  }
}

// Also accepts string literals as JSON text.
template <class T>
T from_json(const char* text) {
  return from_json<T>(std::string(text));
}
}  // namespace qeb::json
