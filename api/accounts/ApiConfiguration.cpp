/*
 * Compiles the shared configuration source with KUZO_API_NS as accounts.
 */
#include "api/accounts/ApiConfiguration.hpp"

#define KUZO_API_NS accounts
#include "api/shared/ApiConfiguration.cpp.inc"
#undef KUZO_API_NS
