/*
 * Expands the definitions for the five fields of a grant.
 */
#include "api/accounts/Inline_response_200_15.hpp"

namespace kuzo::accounts {
KUZO_MODEL_DEFINITIONS(Inline_response_200_15, KUZO_ACCOUNTS_Inline_response_200_15_FIELDS)
}  // namespace kuzo::accounts
