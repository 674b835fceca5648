/*
 * Declares a sign-in answer made up of three nested models.
 */
#pragma once
#include "api/accounts/ModelBase.hpp"
#include "api/accounts/Inline_response_200_user.hpp"
#include "api/accounts/Inline_response_200_githubAuth.hpp"
#include "api/accounts/Inline_response_200_kuzoAuth.hpp"
#include "api/shared/model_template.hpp"

// The class and its definitions both expand this list, so a row added here reaches both. Each
// model(...) row names a class whose header is included above.
#define KUZO_ACCOUNTS_Inline_response_200_FIELDS(F)                                           \
  F(model(Inline_response_200_user), "user", User, user, User)                                \
  F(model(Inline_response_200_githubAuth), "githubAuth", GithubAuth, githubAuth, GithubAuth)  \
  F(model(Inline_response_200_kuzoAuth), "kuzoAuth", KuzoAuth, kuzoAuth, KuzoAuth)

namespace kuzo::accounts {
// The answer of the sign-in validation.
KUZO_MODEL_CLASS(Inline_response_200, KUZO_ACCOUNTS_Inline_response_200_FIELDS)
}  // namespace kuzo::accounts
