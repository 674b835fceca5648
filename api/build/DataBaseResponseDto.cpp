/*
 * Defines this one-field model's conversions from the header's field list.
 */
#include "api/build/DataBaseResponseDto.hpp"

namespace kuzo::build {
KUZO_MODEL_DEFINITIONS(DataBaseResponseDto, KUZO_BUILD_DataBaseResponseDto_FIELDS)
}  // namespace kuzo::build
