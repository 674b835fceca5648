#pragma once
#include "api/accounts/ModelBase.hpp"
#include "api/shared/model_template.hpp"

#define KUZO_ACCOUNTS_Inline_object_1_FIELDS(F)

namespace kuzo::accounts {
// The request body of authorising a token-exchange point; it carries no field.
KUZO_MODEL_CLASS(Inline_object_1, KUZO_ACCOUNTS_Inline_object_1_FIELDS)
}  // namespace kuzo::accounts
