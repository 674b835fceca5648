/*
 * Expands this model's definitions from the Inline_response_200_9 field list.
 */
#include "api/accounts/Inline_response_200_11.hpp"

namespace kuzo::accounts {
KUZO_MODEL_DEFINITIONS(Inline_response_200_11, KUZO_ACCOUNTS_Inline_response_200_9_FIELDS)
}  // namespace kuzo::accounts
