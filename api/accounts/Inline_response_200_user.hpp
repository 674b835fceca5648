/*
 * Carries four optional text values between JSON or multipart form and typed accessors.
 */
#pragma once
#include "api/accounts/ModelBase.hpp"
#include "api/shared/model_template.hpp"

// A JSON null counts as absent: a null displayName leaves the field and its flag untouched.
#define KUZO_ACCOUNTS_Inline_response_200_user_FIELDS(F)         \
  F(text, "id", Id, id, Id)                                      \
  F(text, "nickname", Nickname, nickname, Nickname)              \
  F(text, "displayName", DisplayName, displayName, DisplayName)  \
  F(text, "createdAt", CreatedAt, createdAt, CreatedAt)

namespace kuzo::accounts {
// The signed-in user.
KUZO_MODEL_CLASS(Inline_response_200_user, KUZO_ACCOUNTS_Inline_response_200_user_FIELDS)
}  // namespace kuzo::accounts
