#pragma once
#include <memory>

#include "api/accounts/ApiClient.hpp"

namespace kuzo::accounts {
// The operations of the accounts service.
class DefaultApi {
 public:
  explicit DefaultApi(std::shared_ptr<const ApiClient> apiClient);
  virtual ~DefaultApi();

 protected:
  std::shared_ptr<const ApiClient> m_ApiClient;
};
}  // namespace kuzo::accounts
