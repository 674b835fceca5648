#pragma once
#include "api/accounts/ModelBase.hpp"
#include "api/shared/model_template.hpp"

#define KUZO_ACCOUNTS_Inline_response_200_16_FIELDS(F)                   \
  F(text, "vaultAccessId", VaultAccessId, vaultAccessId, VaultAccessId)

namespace kuzo::accounts {
// The access grant just added or changed.
KUZO_MODEL_CLASS(Inline_response_200_16, KUZO_ACCOUNTS_Inline_response_200_16_FIELDS)
}  // namespace kuzo::accounts
