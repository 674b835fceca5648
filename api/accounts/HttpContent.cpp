/*
 * Compiles the shared HTTP content source with KUZO_API_NS as accounts.
 */
#include "api/accounts/HttpContent.hpp"

#define KUZO_API_NS accounts
#include "api/shared/HttpContent.cpp.inc"
#undef KUZO_API_NS
