/*
 * Supplies the out-of-line members that the header's class macro declares.
 */
#include "api/accounts/Inline_response_200_8.hpp"

namespace kuzo::accounts {
KUZO_MODEL_DEFINITIONS(Inline_response_200_8, KUZO_ACCOUNTS_Inline_response_200_8_FIELDS)
}  // namespace kuzo::accounts
