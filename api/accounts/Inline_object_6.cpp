/*
 * Expands the definitions of the field-free body addVaultAccessGrant accepts.
 */
#include "api/accounts/Inline_object_6.hpp"

namespace kuzo::accounts {
KUZO_MODEL_DEFINITIONS(Inline_object_6, KUZO_ACCOUNTS_Inline_object_6_FIELDS)
}  // namespace kuzo::accounts
