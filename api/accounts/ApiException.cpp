/*
 * Compiles the shared exception source with KUZO_API_NS as accounts.
 */
#include "api/accounts/ApiException.hpp"

#define KUZO_API_NS accounts
#include "api/shared/ApiException.cpp.inc"
#undef KUZO_API_NS
