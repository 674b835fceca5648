/*
 * Declares a model with one nested object per sign-in method.
 */
#pragma once
#include "api/accounts/ModelBase.hpp"
#include "api/accounts/Inline_response_200_1_githubOAuth.hpp"
#include "api/accounts/Inline_response_200_1_local.hpp"
#include "api/shared/model_template.hpp"

// The two rows use different classes, although both classes are built from the same single-field
// list.
#define KUZO_ACCOUNTS_Inline_response_200_1_FIELDS(F)                                                \
  F(model(Inline_response_200_1_githubOAuth), "githubOAuth", GithubOAuth, githubOAuth, GithubOAuth)  \
  F(model(Inline_response_200_1_local), "local", Local, local, Local)

namespace kuzo::accounts {
// The available sign-in methods.
KUZO_MODEL_CLASS(Inline_response_200_1, KUZO_ACCOUNTS_Inline_response_200_1_FIELDS)
}  // namespace kuzo::accounts
