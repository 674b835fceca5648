#include "qeb/json.hpp"

#include <stdexcept>

namespace qeb::json::detail {
std::string strip_type_keyword(std::string name) {
  for (const char* keyword : {"struct ", "class "}) {
    if (name.rfind(keyword, 0) == 0) return name.erase(0, std::char_traits<char>::length(keyword));
  }
  return name;
}

// Invalid UTF-8 is replaced so that building an error message never throws a second error.
std::string compact(const nlohmann::json& value) {
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

void throw_not_an_object(const nlohmann::json& value) {
  throw std::runtime_error("The JSON Object " + compact(value) +
                           " isn't an object that we can map to an internal type");
}

void throw_missing_key(const std::string& name, const nlohmann::json& object) {
  throw std::runtime_error("Missing key " + name + " in JSON Object : " + compact(object));
}

void throw_not_an_array(const nlohmann::json& value) {
  throw std::runtime_error("Expected " + compact(value) + " to be a json array.");
}

void throw_not_an_integer(const nlohmann::json& value, const std::string& low, const std::string& high) {
  throw nlohmann::json::type_error::create(
      302, "type must be an integer from " + low + " to " + high + ", but is " + compact(value), nullptr);
}

void throw_not_a_json_object(const nlohmann::json& value) {
  throw std::runtime_error("Expected " + compact(value) + " to be a json object.");
}

bool counts_as_absent(const nlohmann::json& value) {
  return value.is_null() || ((value.is_array() || value.is_object()) && value.empty());
}

const std::string* type_tag_of(const nlohmann::json& value) {
  if (!value.is_object()) return nullptr;
  auto found = value.find("struct");
  if (found == value.end() || !found->is_string()) return nullptr;
  return found->get_ptr<const std::string*>();
}
}  // namespace qeb::json::detail
