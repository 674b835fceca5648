/*
 * Defines the response model's conversions from the header's field list.
 */
#include "api/build/BuildRunnerResponseDto.hpp"

namespace kuzo::build {
KUZO_MODEL_DEFINITIONS(BuildRunnerResponseDto, KUZO_BUILD_BuildRunnerResponseDto_FIELDS)
}  // namespace kuzo::build
