/*
 * Expands the definitions for the eight text fields of a vault.
 */
#include "api/accounts/Inline_response_200_12.hpp"

namespace kuzo::accounts {
KUZO_MODEL_DEFINITIONS(Inline_response_200_12, KUZO_ACCOUNTS_Inline_response_200_12_FIELDS)
}  // namespace kuzo::accounts
