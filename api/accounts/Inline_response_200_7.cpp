/*
 * Makes the model's member definitions from the list in its header.
 */
#include "api/accounts/Inline_response_200_7.hpp"

namespace kuzo::accounts {
KUZO_MODEL_DEFINITIONS(Inline_response_200_7, KUZO_ACCOUNTS_Inline_response_200_7_FIELDS)
}  // namespace kuzo::accounts
