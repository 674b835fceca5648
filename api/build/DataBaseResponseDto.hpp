#pragma once
#include "api/build/ModelBase.hpp"
#include "api/shared/model_template.hpp"

#define KUZO_BUILD_DataBaseResponseDto_FIELDS(F) \
  F(text, "data", Data, data, Data)

namespace kuzo::build {
// The answer of a keep-alive.
KUZO_MODEL_CLASS(DataBaseResponseDto, KUZO_BUILD_DataBaseResponseDto_FIELDS)
}  // namespace kuzo::build
