/*
 * Expands the definitions of a sign-in method with one name field.
 */
#include "api/accounts/Inline_response_200_1_githubOAuth.hpp"

namespace kuzo::accounts {
KUZO_MODEL_DEFINITIONS(Inline_response_200_1_githubOAuth, KUZO_ACCOUNTS_Inline_response_200_1_githubOAuth_FIELDS)
}  // namespace kuzo::accounts
