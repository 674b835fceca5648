#pragma once
#include "api/accounts/ModelBase.hpp"
#include "api/shared/model_template.hpp"

#define KUZO_ACCOUNTS_Inline_object_4_FIELDS(F)

namespace kuzo::accounts {
// The request body of a new vault; it carries no field.
KUZO_MODEL_CLASS(Inline_object_4, KUZO_ACCOUNTS_Inline_object_4_FIELDS)
}  // namespace kuzo::accounts
