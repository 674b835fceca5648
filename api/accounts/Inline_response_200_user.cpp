/*
 * Builds the model's member definitions from the field list it includes.
 */
#include "api/accounts/Inline_response_200_user.hpp"

namespace kuzo::accounts {
KUZO_MODEL_DEFINITIONS(Inline_response_200_user, KUZO_ACCOUNTS_Inline_response_200_user_FIELDS)
}  // namespace kuzo::accounts
