/*
 * Gives the model its conversion code by expanding the header's list.
 */
#include "api/accounts/Inline_response_200_5.hpp"

namespace kuzo::accounts {
KUZO_MODEL_DEFINITIONS(Inline_response_200_5, KUZO_ACCOUNTS_Inline_response_200_5_FIELDS)
}  // namespace kuzo::accounts
