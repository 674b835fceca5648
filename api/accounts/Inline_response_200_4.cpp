/*
 * Defines this model's constructor, destructor and conversions from the header's field list.
 */
#include "api/accounts/Inline_response_200_4.hpp"

namespace kuzo::accounts {
KUZO_MODEL_DEFINITIONS(Inline_response_200_4, KUZO_ACCOUNTS_Inline_response_200_4_FIELDS)
}  // namespace kuzo::accounts
