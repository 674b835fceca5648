#include "api/build/DefaultApi.hpp"

namespace kuzo::build {
DefaultApi::DefaultApi(std::shared_ptr<const ApiClient> apiClient) : m_ApiClient(std::move(apiClient)) {}
DefaultApi::~DefaultApi() = default;
}  // namespace kuzo::build
