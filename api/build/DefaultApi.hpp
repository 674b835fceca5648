#pragma once
#include <memory>

#include "api/build/ApiClient.hpp"

namespace kuzo::build {
// The operations of the build service.
class DefaultApi {
 public:
  explicit DefaultApi(std::shared_ptr<const ApiClient> apiClient);
  virtual ~DefaultApi();

 protected:
  std::shared_ptr<const ApiClient> m_ApiClient;
};
}  // namespace kuzo::build
