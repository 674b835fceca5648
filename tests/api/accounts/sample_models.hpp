#pragma once
// Models that exist only in the tests: one field of every kind, with keys of every spelling.
#include "api/accounts/ModelBase.hpp"
#include "api/accounts/Object.hpp"
#include "api/shared/model_template.hpp"

#define KUZO_TEST_SampleInner_FIELDS(F) F(text, "name", Name, name, Name)

#define KUZO_TEST_Sample_FIELDS(F)                                       \
  F(text, "code", Code, code, Code)                                      \
  F(text, "UUID", UUID, uUID, UUID)                                      \
  F(text, "ssh_public_key", SshPublicKey, sshPublicKey, Ssh_public_key) \
  F(boolean, "banned", Banned, banned, Banned)                           \
  F(int64, "port", Port, port, Port)                                     \
  F(model(SampleInner), "inner", Inner, inner, Inner)                    \
  F(object, "meta", Meta, meta, Meta)

namespace kuzo::accounts::testing {
KUZO_MODEL_CLASS(SampleInner, KUZO_TEST_SampleInner_FIELDS)
KUZO_MODEL_CLASS(Sample, KUZO_TEST_Sample_FIELDS)
}  // namespace kuzo::accounts::testing
