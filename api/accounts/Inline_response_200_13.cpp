/*
 * Expands the definitions for the three fields newVault returns.
 */
#include "api/accounts/Inline_response_200_13.hpp"

namespace kuzo::accounts {
KUZO_MODEL_DEFINITIONS(Inline_response_200_13, KUZO_ACCOUNTS_Inline_response_200_13_FIELDS)
}  // namespace kuzo::accounts
