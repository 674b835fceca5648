/*
 * Expands the model definitions for the code and machine fields.
 */
#include "api/accounts/Inline_object.hpp"

namespace kuzo::accounts {
KUZO_MODEL_DEFINITIONS(Inline_object, KUZO_ACCOUNTS_Inline_object_FIELDS)
}  // namespace kuzo::accounts
