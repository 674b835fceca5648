/*
 * Compiles the shared operation source with KUZO_API_NS set to accounts.
 */
#include "api/accounts/operation.hpp"
#include "api/accounts/ApiException.hpp"
#include "api/accounts/JsonBody.hpp"

#define KUZO_API_NS accounts
#include "api/shared/operation.cpp.inc"
#undef KUZO_API_NS
