/*
 * Declares the short answer of newVault.
 */
#pragma once
#include "api/accounts/ModelBase.hpp"
#include "api/shared/model_template.hpp"

// A subset of the rows in Inline_response_200_12, kept as its own list, so changes there do not
// carry over.
#define KUZO_ACCOUNTS_Inline_response_200_13_FIELDS(F)           \
  F(text, "vaultId", VaultId, vaultId, VaultId)                  \
  F(text, "vaultETag", VaultETag, vaultETag, VaultETag)          \
  F(text, "accessKeyId", AccessKeyId, accessKeyId, AccessKeyId)

namespace kuzo::accounts {
// The vault just created.
KUZO_MODEL_CLASS(Inline_response_200_13, KUZO_ACCOUNTS_Inline_response_200_13_FIELDS)
}  // namespace kuzo::accounts
