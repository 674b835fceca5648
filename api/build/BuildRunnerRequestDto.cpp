/*
 * Defines the request model's conversions from the header's field list.
 */
#include "api/build/BuildRunnerRequestDto.hpp"

namespace kuzo::build {
KUZO_MODEL_DEFINITIONS(BuildRunnerRequestDto, KUZO_BUILD_BuildRunnerRequestDto_FIELDS)
}  // namespace kuzo::build
