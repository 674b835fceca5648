/*
 * Expands the header's field list into the model's member definitions.
 */
#include "api/accounts/Inline_response_200_6.hpp"

namespace kuzo::accounts {
KUZO_MODEL_DEFINITIONS(Inline_response_200_6, KUZO_ACCOUNTS_Inline_response_200_6_FIELDS)
}  // namespace kuzo::accounts
