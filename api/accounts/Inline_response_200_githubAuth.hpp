/*
 * Pairs a free-form profile object with a text token in one model.
 */
#pragma once
#include "api/accounts/ModelBase.hpp"
#include "api/accounts/Object.hpp"
#include "api/shared/model_template.hpp"

// profile is null until set, so check profileIsSet before following the pointer.
#define KUZO_ACCOUNTS_Inline_response_200_githubAuth_FIELDS(F)   \
  F(object, "profile", Profile, profile, Profile)                \
  F(text, "accessToken", AccessToken, accessToken, AccessToken)

namespace kuzo::accounts {
// The git host's sign-in result.
KUZO_MODEL_CLASS(Inline_response_200_githubAuth, KUZO_ACCOUNTS_Inline_response_200_githubAuth_FIELDS)
}  // namespace kuzo::accounts
