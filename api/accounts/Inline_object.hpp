#pragma once
#include "api/accounts/ModelBase.hpp"
#include "api/shared/model_template.hpp"

#define KUZO_ACCOUNTS_Inline_object_FIELDS(F)    \
  F(text, "code", Code, code, Code)              \
  F(text, "machine", Machine, machine, Machine)

namespace kuzo::accounts {
// The body that opens a token-exchange point.
KUZO_MODEL_CLASS(Inline_object, KUZO_ACCOUNTS_Inline_object_FIELDS)
}  // namespace kuzo::accounts
