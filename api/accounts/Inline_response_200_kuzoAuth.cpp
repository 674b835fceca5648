/*
 * Defines the conversions of this two-field model from its header's list.
 */
#include "api/accounts/Inline_response_200_kuzoAuth.hpp"

namespace kuzo::accounts {
KUZO_MODEL_DEFINITIONS(Inline_response_200_kuzoAuth, KUZO_ACCOUNTS_Inline_response_200_kuzoAuth_FIELDS)
}  // namespace kuzo::accounts
