/*
 * Expands the definitions of the field-free body newVault accepts.
 */
#include "api/accounts/Inline_object_4.hpp"

namespace kuzo::accounts {
KUZO_MODEL_DEFINITIONS(Inline_object_4, KUZO_ACCOUNTS_Inline_object_4_FIELDS)
}  // namespace kuzo::accounts
