/*
 * Turns each build service operation into a request description and hands it with the shared
 * client to callForModel, which gives the task for the typed answer.
 */
#include "api/build/DefaultApi.hpp"

#include "api/build/operation.hpp"

namespace kuzo::build {
DefaultApi::DefaultApi(std::shared_ptr<const ApiClient> apiClient) : m_ApiClient(std::move(apiClient)) {}
DefaultApi::~DefaultApi() = default;

pplx::task<std::shared_ptr<BuildRunnerResponseDto>> DefaultApi::start(
    std::shared_ptr<BuildRunnerRequestDto> buildRunnerRequestDto) const {
  // Stands before the body is made, so a missing request is refused here and does not reach
  // toJson.
  requireParameter(buildRunnerRequestDto, "buildRunnerRequestDto", "start");
  return callForModel<BuildRunnerResponseDto>(m_ApiClient, {.name = "start",
                                                            .method = "POST",
                                                            .path = "/build_environment/start",
                                                            .body = ModelBase::toJson(buildRunnerRequestDto)});
}

// For the id "m7" the path becomes /machine/keepalive/m7; the key in pathValues must match the
// name in braces. No body is given.
pplx::task<std::shared_ptr<DataBaseResponseDto>> DefaultApi::keepMachineAlive(std::string machineId) const {
  return callForModel<DataBaseResponseDto>(m_ApiClient, {.name = "keepMachineAlive",
                                                         .method = "POST",
                                                         .path = "/machine/keepalive/{machineId}",
                                                         .pathValues = {{"machineId", machineId}}});
}
}  // namespace kuzo::build
