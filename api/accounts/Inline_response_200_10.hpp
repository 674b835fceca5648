#pragma once
#include "api/accounts/ModelBase.hpp"
#include "api/accounts/Inline_response_200_9.hpp"

namespace kuzo::accounts {
// The application tour status just added.
KUZO_MODEL_CLASS(Inline_response_200_10, KUZO_ACCOUNTS_Inline_response_200_9_FIELDS)
}  // namespace kuzo::accounts
