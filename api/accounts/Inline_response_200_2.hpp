#pragma once
#include "api/accounts/ModelBase.hpp"
#include "api/shared/model_template.hpp"

#define KUZO_ACCOUNTS_Inline_response_200_2_FIELDS(F)            \
  F(text, "accessToken", AccessToken, accessToken, AccessToken)

namespace kuzo::accounts {
// The answer of the access-token renewal.
KUZO_MODEL_CLASS(Inline_response_200_2, KUZO_ACCOUNTS_Inline_response_200_2_FIELDS)
}  // namespace kuzo::accounts
