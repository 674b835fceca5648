/*
 * Moves three text values between JSON or multipart form and typed accessors.
 */
#pragma once
#include "api/accounts/ModelBase.hpp"
#include "api/shared/model_template.hpp"

// A key absent from the JSON leaves its field and flag as they were.
#define KUZO_ACCOUNTS_Inline_response_200_6_FIELDS(F) \
  F(text, "server", Server, server, Server)          \
  F(text, "user", User, user, User)                  \
  F(text, "password", Password, password, Password)

namespace kuzo::accounts {
// The account's storage user.
KUZO_MODEL_CLASS(Inline_response_200_6, KUZO_ACCOUNTS_Inline_response_200_6_FIELDS)
}  // namespace kuzo::accounts
