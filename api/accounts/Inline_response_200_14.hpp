/*
 * Declares the short answer of updateVault.
 */
#pragma once
#include "api/accounts/ModelBase.hpp"
#include "api/shared/model_template.hpp"

// Unlike the answer of newVault, this list has no accessKeyId row.
#define KUZO_ACCOUNTS_Inline_response_200_14_FIELDS(F)   \
  F(text, "vaultId", VaultId, vaultId, VaultId)          \
  F(text, "vaultETag", VaultETag, vaultETag, VaultETag)

namespace kuzo::accounts {
// The vault just changed.
KUZO_MODEL_CLASS(Inline_response_200_14, KUZO_ACCOUNTS_Inline_response_200_14_FIELDS)
}  // namespace kuzo::accounts
