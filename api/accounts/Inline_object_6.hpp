#pragma once
#include "api/accounts/ModelBase.hpp"
#include "api/shared/model_template.hpp"

#define KUZO_ACCOUNTS_Inline_object_6_FIELDS(F)

namespace kuzo::accounts {
// The request body of a new access grant; it carries no field.
KUZO_MODEL_CLASS(Inline_object_6, KUZO_ACCOUNTS_Inline_object_6_FIELDS)
}  // namespace kuzo::accounts
