#pragma once
#include "api/accounts/ModelBase.hpp"
#include "api/shared/model_template.hpp"

#define KUZO_ACCOUNTS_Inline_object_2_FIELDS(F)

namespace kuzo::accounts {
// The request body of a new application tour status; it carries no field.
KUZO_MODEL_CLASS(Inline_object_2, KUZO_ACCOUNTS_Inline_object_2_FIELDS)
}  // namespace kuzo::accounts
