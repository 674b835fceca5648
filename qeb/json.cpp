/*
 * Checks nesting depth before handing text to the library's parser, and holds the plain functions
 * that the reader templates call to raise errors, recognise absent optionals and find a variant's
 * tag. A bad integer raises the library's type_error and the other refusals input_error;
 * read_given catches both.
 */
#include "qeb/json.hpp"

#include "qeb/input_error.hpp"

namespace qeb::json {
nlohmann::json parse(const std::string& text, std::size_t max_depth) {
  // One pass over the brackets outside strings, cheaper than a parse with a callback on every value.
  std::size_t depth = 0;
  bool in_string = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (in_string) {
      // Skips the escaped character: in "a\"[" the inner quote does not end the string, so the
      // bracket stays uncounted.
      if (c == '\\')
        ++i;
      else if (c == '"')
        in_string = false;
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      if (++depth > max_depth)
        throw qeb::input_error("JSON nested deeper than " + std::to_string(max_depth) + " levels");
    } else if ((c == ']' || c == '}') && depth > 0) {
      // Without the check for 0 the unsigned depth would wrap, and after "]]" the next "[" would
      // count as too deep. Unbalanced brackets are left to the parser.
      --depth;
    }
  }
  return nlohmann::json::parse(text);
}
}  // namespace qeb::json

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
  throw qeb::input_error("The JSON Object " + compact(value) +
                           " isn't an object that we can map to an internal type");
}

void throw_missing_key(const std::string& name, const nlohmann::json& object) {
  throw qeb::input_error("Missing key " + name + " in JSON Object : " + compact(object));
}

void throw_not_an_array(const nlohmann::json& value) {
  throw qeb::input_error("Expected " + compact(value) + " to be a json array.");
}

void throw_not_an_integer(const nlohmann::json& value, const std::string& low, const std::string& high) {
  // The type and id the library uses for a wrong type, so one handler covers both.
  throw nlohmann::json::type_error::create(
      302, "type must be an integer from " + low + " to " + high + ", but is " + compact(value), nullptr);
}

void throw_not_a_json_object(const nlohmann::json& value) {
  throw qeb::input_error("Expected " + compact(value) + " to be a json object.");
}

bool counts_as_absent(const nlohmann::json& value) {
  // 0, false and "" count as present. An optional list given as [] therefore stays unset instead
  // of holding an empty list.
  return value.is_null() || ((value.is_array() || value.is_object()) && value.empty());
}

const std::string* type_tag_of(const nlohmann::json& value) {
  if (!value.is_object()) return nullptr;
  auto found = value.find("struct");
  if (found == value.end() || !found->is_string()) return nullptr;
  // Points into value, so it must not outlive it.
  return found->get_ptr<const std::string*>();
}
}  // namespace qeb::json::detail
