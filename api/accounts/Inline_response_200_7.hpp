/*
 * Carries four text values between JSON or multipart form and typed accessors.
 */
#pragma once
#include "api/accounts/ModelBase.hpp"
#include "api/shared/model_template.hpp"

// validUntil is kept as text, so a caller that compares it with a clock must parse it first.
#define KUZO_ACCOUNTS_Inline_response_200_7_FIELDS(F)        \
  F(text, "id", Id, id, Id)                                  \
  F(text, "label", Label, label, Label)                      \
  F(text, "validUntil", ValidUntil, validUntil, ValidUntil)  \
  F(text, "createdAt", CreatedAt, createdAt, CreatedAt)

namespace kuzo::accounts {
// One of the user's refresh tokens.
KUZO_MODEL_CLASS(Inline_response_200_7, KUZO_ACCOUNTS_Inline_response_200_7_FIELDS)
}  // namespace kuzo::accounts
