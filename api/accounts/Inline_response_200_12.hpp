/*
 * Declares the vault model that both getVaults and getVaultByUuid return.
 */
#pragma once
#include "api/accounts/ModelBase.hpp"
#include "api/shared/model_template.hpp"

// All eight rows are of kind text, accessGrants and vaultData included, so any structure inside
// those values is left to the reader of the model. The quoted name and the identifiers of a row
// must be changed together.
#define KUZO_ACCOUNTS_Inline_response_200_12_FIELDS(F)                   \
  F(text, "vaultId", VaultId, vaultId, VaultId)                          \
  F(text, "vaultName", VaultName, vaultName, VaultName)                  \
  F(text, "vaultType", VaultType, vaultType, VaultType)                  \
  F(text, "vaultData", VaultData, vaultData, VaultData)                  \
  F(text, "accessKeyId", AccessKeyId, accessKeyId, AccessKeyId)          \
  F(text, "accessGrants", AccessGrants, accessGrants, AccessGrants)      \
  F(text, "accessKeyData", AccessKeyData, accessKeyData, AccessKeyData)  \
  F(text, "vaultETag", VaultETag, vaultETag, VaultETag)

namespace kuzo::accounts {
// One vault: identity, kind, encrypted content and encrypted access key.
KUZO_MODEL_CLASS(Inline_response_200_12, KUZO_ACCOUNTS_Inline_response_200_12_FIELDS)
}  // namespace kuzo::accounts
