#pragma once
#include "api/accounts/ModelBase.hpp"
#include "api/shared/model_template.hpp"

#define KUZO_ACCOUNTS_Inline_response_200_4_FIELDS(F)                \
  F(text, "Code", Code, code, Code)                                  \
  F(text, "Machine", Machine, machine, Machine)                      \
  F(text, "SourceIp", SourceIp, sourceIp, SourceIp)                  \
  F(text, "UUID", UUID, uUID, UUID)                                  \
  F(text, "AccessToken", AccessToken, accessToken, AccessToken)      \
  F(text, "RefreshToken", RefreshToken, refreshToken, RefreshToken)

namespace kuzo::accounts {
// The state of a token-exchange point; its keys begin with a capital letter.
KUZO_MODEL_CLASS(Inline_response_200_4, KUZO_ACCOUNTS_Inline_response_200_4_FIELDS)
}  // namespace kuzo::accounts
