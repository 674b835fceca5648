/*
 * Expands the definitions from the list borrowed from Inline_response_200_9.
 */
#include "api/accounts/Inline_response_200_10.hpp"

namespace kuzo::accounts {
KUZO_MODEL_DEFINITIONS(Inline_response_200_10, KUZO_ACCOUNTS_Inline_response_200_9_FIELDS)
}  // namespace kuzo::accounts
