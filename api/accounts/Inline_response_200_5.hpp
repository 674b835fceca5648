/*
 * Carries seven optional account values between JSON or multipart form and typed accessors, each
 * with a set flag.
 */
#pragma once
#include "api/accounts/ModelBase.hpp"
#include "api/shared/model_template.hpp"

// Both times stay plain text and are not parsed here. The Boolean's getter is isBanned; it reads
// false before any set, so bannedIsSet tells an absent key from false.
#define KUZO_ACCOUNTS_Inline_response_200_5_FIELDS(F)                \
  F(text, "id", Id, id, Id)                                          \
  F(text, "nickname", Nickname, nickname, Nickname)                  \
  F(text, "displayName", DisplayName, displayName, DisplayName)      \
  F(text, "primaryEmail", PrimaryEmail, primaryEmail, PrimaryEmail)  \
  F(boolean, "banned", Banned, banned, Banned)                       \
  F(text, "createdAt", CreatedAt, createdAt, CreatedAt)              \
  F(text, "updatedAt", UpdatedAt, updatedAt, UpdatedAt)

namespace kuzo::accounts {
// The signed-in account.
KUZO_MODEL_CLASS(Inline_response_200_5, KUZO_ACCOUNTS_Inline_response_200_5_FIELDS)
}  // namespace kuzo::accounts
