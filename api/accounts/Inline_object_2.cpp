/*
 * Expands the definitions of a model that lists no fields.
 */
#include "api/accounts/Inline_object_2.hpp"

namespace kuzo::accounts {
KUZO_MODEL_DEFINITIONS(Inline_object_2, KUZO_ACCOUNTS_Inline_object_2_FIELDS)
}  // namespace kuzo::accounts
