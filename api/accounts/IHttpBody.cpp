/*
 * Compiles the shared HTTP body source with KUZO_API_NS as accounts.
 */
#include "api/accounts/IHttpBody.hpp"

#define KUZO_API_NS accounts
#include "api/shared/IHttpBody.cpp.inc"
#undef KUZO_API_NS
