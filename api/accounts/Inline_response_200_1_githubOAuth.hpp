/*
 * Declares a sign-in method that consists of a name.
 */
#pragma once
#include "api/accounts/ModelBase.hpp"
#include "api/shared/model_template.hpp"

// Inline_response_200_1_local expands this list too, so a new row changes both classes.
#define KUZO_ACCOUNTS_Inline_response_200_1_githubOAuth_FIELDS(F) \
  F(text, "name", Name, name, Name)

namespace kuzo::accounts {
// One sign-in method.
KUZO_MODEL_CLASS(Inline_response_200_1_githubOAuth, KUZO_ACCOUNTS_Inline_response_200_1_githubOAuth_FIELDS)
}  // namespace kuzo::accounts
