/*
 * Expands the definitions of the body type that updateVault accepts.
 */
#include "api/accounts/Inline_object_5.hpp"

namespace kuzo::accounts {
KUZO_MODEL_DEFINITIONS(Inline_object_5, KUZO_ACCOUNTS_Inline_object_5_FIELDS)
}  // namespace kuzo::accounts
