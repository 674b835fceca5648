/*
 * Expands the definitions of the field-free body updateVaultAccessGrant accepts.
 */
#include "api/accounts/Inline_object_7.hpp"

namespace kuzo::accounts {
KUZO_MODEL_DEFINITIONS(Inline_object_7, KUZO_ACCOUNTS_Inline_object_7_FIELDS)
}  // namespace kuzo::accounts
