/*
 * Expands the definitions of the single-field answer about a grant.
 */
#include "api/accounts/Inline_response_200_16.hpp"

namespace kuzo::accounts {
KUZO_MODEL_DEFINITIONS(Inline_response_200_16, KUZO_ACCOUNTS_Inline_response_200_16_FIELDS)
}  // namespace kuzo::accounts
