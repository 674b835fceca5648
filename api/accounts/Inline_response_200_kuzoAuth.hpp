/*
 * Carries two text tokens between JSON or multipart form and typed accessors.
 */
#pragma once
#include "api/accounts/ModelBase.hpp"
#include "api/shared/model_template.hpp"

// Each has its own flag, so one can arrive without the other.
#define KUZO_ACCOUNTS_Inline_response_200_kuzoAuth_FIELDS(F)         \
  F(text, "accessToken", AccessToken, accessToken, AccessToken)      \
  F(text, "refreshToken", RefreshToken, refreshToken, RefreshToken)

namespace kuzo::accounts {
// The service's own token pair.
KUZO_MODEL_CLASS(Inline_response_200_kuzoAuth, KUZO_ACCOUNTS_Inline_response_200_kuzoAuth_FIELDS)
}  // namespace kuzo::accounts
