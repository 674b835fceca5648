/*
 * Expands the model definitions over an empty field list.
 */
#include "api/accounts/Inline_object_1.hpp"

namespace kuzo::accounts {
KUZO_MODEL_DEFINITIONS(Inline_object_1, KUZO_ACCOUNTS_Inline_object_1_FIELDS)
}  // namespace kuzo::accounts
