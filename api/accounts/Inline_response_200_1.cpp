/*
 * Expands the definitions for the two nested sign-in methods.
 */
#include "api/accounts/Inline_response_200_1.hpp"

namespace kuzo::accounts {
KUZO_MODEL_DEFINITIONS(Inline_response_200_1, KUZO_ACCOUNTS_Inline_response_200_1_FIELDS)
}  // namespace kuzo::accounts
