/*
 * Compiles the shared JsonBody source with KUZO_API_NS set to accounts.
 */
#include "api/accounts/JsonBody.hpp"

#define KUZO_API_NS accounts
#include "api/shared/JsonBody.cpp.inc"
#undef KUZO_API_NS
