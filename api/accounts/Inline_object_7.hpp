#pragma once
#include "api/accounts/ModelBase.hpp"
#include "api/shared/model_template.hpp"

#define KUZO_ACCOUNTS_Inline_object_7_FIELDS(F)

namespace kuzo::accounts {
// The request body of an access grant change; it carries no field.
KUZO_MODEL_CLASS(Inline_object_7, KUZO_ACCOUNTS_Inline_object_7_FIELDS)
}  // namespace kuzo::accounts
