/*
 * Expands this model's definitions; its field list has no rows.
 */
#include "api/accounts/Inline_object_3.hpp"

namespace kuzo::accounts {
KUZO_MODEL_DEFINITIONS(Inline_object_3, KUZO_ACCOUNTS_Inline_object_3_FIELDS)
}  // namespace kuzo::accounts
