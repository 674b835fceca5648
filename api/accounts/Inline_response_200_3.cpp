/*
 * Expands the definitions of the answer postTokenExchangePoint returns.
 */
#include "api/accounts/Inline_response_200_3.hpp"

namespace kuzo::accounts {
KUZO_MODEL_DEFINITIONS(Inline_response_200_3, KUZO_ACCOUNTS_Inline_response_200_3_FIELDS)
}  // namespace kuzo::accounts
