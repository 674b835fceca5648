/*
 * Wraps a single text value. JSON without the key still converts with true, so test
 * refreshTokenIsSet before use.
 */
#pragma once
#include "api/accounts/ModelBase.hpp"
#include "api/shared/model_template.hpp"

#define KUZO_ACCOUNTS_Inline_response_200_8_FIELDS(F)                \
  F(text, "refreshToken", RefreshToken, refreshToken, RefreshToken)

namespace kuzo::accounts {
// A newly made refresh token.
KUZO_MODEL_CLASS(Inline_response_200_8, KUZO_ACCOUNTS_Inline_response_200_8_FIELDS)
}  // namespace kuzo::accounts
