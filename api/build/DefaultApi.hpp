#pragma once
#include <pplx/pplxtasks.h>

#include <memory>
#include <string>

#include "api/build/ApiClient.hpp"
#include "api/build/BuildRunnerRequestDto.hpp"
#include "api/build/BuildRunnerResponseDto.hpp"
#include "api/build/DataBaseResponseDto.hpp"

namespace kuzo::build {
// The operations of the build service. Each returns its task at once; refusals of missing required
// parameters and of unusable paths are thrown by the call itself.
class DefaultApi {
 public:
  explicit DefaultApi(std::shared_ptr<const ApiClient> apiClient);
  virtual ~DefaultApi();

  // Asks for a build node for the environment described by the request.
  pplx::task<std::shared_ptr<BuildRunnerResponseDto>> start(
      std::shared_ptr<BuildRunnerRequestDto> buildRunnerRequestDto) const;
  // Keeps the node reserved; the id goes into the path as it is.
  pplx::task<std::shared_ptr<DataBaseResponseDto>> keepMachineAlive(std::string machineId) const;

 protected:
  std::shared_ptr<const ApiClient> m_ApiClient;
};
}  // namespace kuzo::build
