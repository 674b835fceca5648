/*
 * Compiles the shared ModelBase source with KUZO_API_NS set to accounts.
 */
#include "api/accounts/ModelBase.hpp"

#define KUZO_API_NS accounts
#include "api/shared/ModelBase.cpp.inc"
#undef KUZO_API_NS
