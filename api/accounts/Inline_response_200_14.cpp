/*
 * Expands the definitions for the two fields updateVault returns.
 */
#include "api/accounts/Inline_response_200_14.hpp"

namespace kuzo::accounts {
KUZO_MODEL_DEFINITIONS(Inline_response_200_14, KUZO_ACCOUNTS_Inline_response_200_14_FIELDS)
}  // namespace kuzo::accounts
