#pragma once
#include <cpprest/json.h>

#include <memory>
#include <string>

#include "api/accounts/ModelBase.hpp"

namespace kuzo::accounts {
// A free-form JSON object: the profile and metadata members, and one operation's body.
class Object : public ModelBase {
 public:
  Object();
  ~Object() override;

  void validate() override;
  web::json::value toJson() const override;
  // Only a JSON object is taken; returns whether one ever was.
  bool fromJson(const web::json::value& json) override;
  void toMultipart(std::shared_ptr<MultipartFormData> multipart, const std::string& prefix) const override;
  bool fromMultiPart(std::shared_ptr<MultipartFormData> multipart, const std::string& prefix) override;

  web::json::value getValue(const std::string& key) const;
  // A null value is ignored.
  void setValue(const std::string& key, const web::json::value& value);

 private:
  web::json::value m_object = web::json::value::object();
};
}  // namespace kuzo::accounts
