/*
 * Declares the accounts build of the shared HTTP body template.
 */
#pragma once
#define KUZO_API_NS accounts
#include "api/shared/IHttpBody.hpp.inc"
#undef KUZO_API_NS
