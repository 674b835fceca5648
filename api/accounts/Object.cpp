/*
 * Keeps one JSON value and passes it whole to and from JSON or a single multipart part.
 */
#include "api/accounts/Object.hpp"

#include "api/accounts/MultipartFormData.hpp"

namespace kuzo::accounts {
Object::Object() = default;
Object::~Object() = default;

void Object::validate() {}

// Gives {} when nothing was set, since m_object starts as an empty object.
web::json::value Object::toJson() const { return m_object; }

bool Object::fromJson(const web::json::value& json) {
  if (json.is_object()) {
    m_object = json;
    m_IsSet = true;
  }
  return isSet();
}

void Object::toMultipart(std::shared_ptr<MultipartFormData> multipart, const std::string& prefix) const {
  multipart->add(ModelBase::toHttpContent(partNamePrefix(prefix) + "object", m_object, "application/json"));
}

bool Object::fromMultiPart(std::shared_ptr<MultipartFormData> multipart, const std::string& prefix) {
  if (ModelBase::fromHttpContent(multipart->getContent(partNamePrefix(prefix) + "object"), m_object)) m_IsSet = true;
  return isSet();
}

// Throws a json_exception when the key is absent.
web::json::value Object::getValue(const std::string& key) const { return m_object.at(key); }

void Object::setValue(const std::string& key, const web::json::value& value) {
  // A null neither replaces the value under an existing key nor marks the object as set.
  if (value.is_null()) return;
  m_object[key] = value;
  m_IsSet = true;
}
}  // namespace kuzo::accounts
