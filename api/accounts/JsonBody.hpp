/*
 * Declares JsonBody from the shared text with KUZO_API_NS as accounts.
 */
#pragma once
#include "api/accounts/IHttpBody.hpp"

#define KUZO_API_NS accounts
#include "api/shared/JsonBody.hpp.inc"
#undef KUZO_API_NS
