/*
 * Declares the accounts build of the shared exception header template.
 */
#pragma once
#define KUZO_API_NS accounts
#include "api/shared/ApiException.hpp.inc"
#undef KUZO_API_NS
