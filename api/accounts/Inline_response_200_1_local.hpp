#pragma once
#include "api/accounts/ModelBase.hpp"
#include "api/accounts/Inline_response_200_1_githubOAuth.hpp"

namespace kuzo::accounts {
// One sign-in method.
KUZO_MODEL_CLASS(Inline_response_200_1_local, KUZO_ACCOUNTS_Inline_response_200_1_githubOAuth_FIELDS)
}  // namespace kuzo::accounts
