/*
 * Instantiates the model definitions once per test model, from the same field lists that declare
 * the classes.
 */
#include "tests/api/accounts/sample_models.hpp"

#include "api/accounts/MultipartFormData.hpp"

namespace kuzo::accounts::testing {
KUZO_MODEL_DEFINITIONS(SampleInner, KUZO_TEST_SampleInner_FIELDS)
KUZO_MODEL_DEFINITIONS(Sample, KUZO_TEST_Sample_FIELDS)
}  // namespace kuzo::accounts::testing
