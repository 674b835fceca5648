/*
 * Declares the entry type of the list that getVaultAccessGrants returns.
 */
#pragma once
#include "api/accounts/ModelBase.hpp"
#include "api/shared/model_template.hpp"

// The grant's own id and the user's id are separate rows; vaultAccessId identifies the grant,
// userId the person who holds it.
#define KUZO_ACCOUNTS_Inline_response_200_15_FIELDS(F)                   \
  F(text, "vaultAccessId", VaultAccessId, vaultAccessId, VaultAccessId)  \
  F(text, "userId", UserId, userId, UserId)                              \
  F(text, "userNickname", UserNickname, userNickname, UserNickname)      \
  F(text, "userEmail", UserEmail, userEmail, UserEmail)                  \
  F(text, "grantedAccess", GrantedAccess, grantedAccess, GrantedAccess)

namespace kuzo::accounts {
// One grant of access to a vault.
KUZO_MODEL_CLASS(Inline_response_200_15, KUZO_ACCOUNTS_Inline_response_200_15_FIELDS)
}  // namespace kuzo::accounts
