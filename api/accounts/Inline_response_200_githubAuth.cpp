/*
 * Expands the field list to define how this model is converted.
 */
#include "api/accounts/Inline_response_200_githubAuth.hpp"

namespace kuzo::accounts {
KUZO_MODEL_DEFINITIONS(Inline_response_200_githubAuth, KUZO_ACCOUNTS_Inline_response_200_githubAuth_FIELDS)
}  // namespace kuzo::accounts
