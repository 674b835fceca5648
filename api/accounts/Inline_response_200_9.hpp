/*
 * Carries a tour's state, with free-form data beside it, between JSON or multipart form and typed
 * accessors.
 */
#pragma once
#include "api/accounts/ModelBase.hpp"
#include "api/accounts/Object.hpp"
#include "api/shared/model_template.hpp"

// meta is a shared pointer, null until set, and copies of the model share the same Object. The
// Boolean is read with isWalkedThrough.
#define KUZO_ACCOUNTS_Inline_response_200_9_FIELDS(F)                                                        \
  F(text, "id", Id, id, Id)                                                                                  \
  F(text, "tourIdentifier", TourIdentifier, tourIdentifier, TourIdentifier)                                  \
  F(boolean, "walkedThrough", WalkedThrough, walkedThrough, WalkedThrough)                                   \
  F(text, "walkedThroughTimestamp", WalkedThroughTimestamp, walkedThroughTimestamp, WalkedThroughTimestamp)  \
  F(object, "meta", Meta, meta, Meta)

namespace kuzo::accounts {
// One application tour status.
KUZO_MODEL_CLASS(Inline_response_200_9, KUZO_ACCOUNTS_Inline_response_200_9_FIELDS)
}  // namespace kuzo::accounts
