#include "api/accounts/DefaultApi.hpp"

namespace kuzo::accounts {
DefaultApi::DefaultApi(std::shared_ptr<const ApiClient> apiClient) : m_ApiClient(std::move(apiClient)) {}
DefaultApi::~DefaultApi() = default;
}  // namespace kuzo::accounts
