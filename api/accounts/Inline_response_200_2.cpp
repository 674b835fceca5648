/*
 * Expands the definitions of the answer that getRefresh returns.
 */
#include "api/accounts/Inline_response_200_2.hpp"

namespace kuzo::accounts {
KUZO_MODEL_DEFINITIONS(Inline_response_200_2, KUZO_ACCOUNTS_Inline_response_200_2_FIELDS)
}  // namespace kuzo::accounts
