/*
 * Holds three text values as one model whose class is built from the field list.
 */
#pragma once
#include "api/accounts/ModelBase.hpp"
#include "api/shared/model_template.hpp"

// The first entry keeps upper case in getUUID, setUUID and unsetUUID, but its set test is
// uUIDIsSet.
#define KUZO_ACCOUNTS_Inline_response_200_3_FIELDS(F)                \
  F(text, "UUID", UUID, uUID, UUID)                                  \
  F(text, "authorizeUrl", AuthorizeUrl, authorizeUrl, AuthorizeUrl)  \
  F(text, "queryUrl", QueryUrl, queryUrl, QueryUrl)

namespace kuzo::accounts {
// A new token-exchange point.
KUZO_MODEL_CLASS(Inline_response_200_3, KUZO_ACCOUNTS_Inline_response_200_3_FIELDS)
}  // namespace kuzo::accounts
