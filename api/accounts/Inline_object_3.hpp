#pragma once
#include "api/accounts/ModelBase.hpp"
#include "api/shared/model_template.hpp"

#define KUZO_ACCOUNTS_Inline_object_3_FIELDS(F)

namespace kuzo::accounts {
// The request body of an application tour status change; it carries no field.
KUZO_MODEL_CLASS(Inline_object_3, KUZO_ACCOUNTS_Inline_object_3_FIELDS)
}  // namespace kuzo::accounts
