/*
 * Expands the definitions for the three nested sign-in parts.
 */
#include "api/accounts/Inline_response_200.hpp"

namespace kuzo::accounts {
KUZO_MODEL_DEFINITIONS(Inline_response_200, KUZO_ACCOUNTS_Inline_response_200_FIELDS)
}  // namespace kuzo::accounts
