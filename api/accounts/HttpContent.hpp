/*
 * Declares the accounts build of the shared HTTP content template.
 */
#pragma once
#define KUZO_API_NS accounts
#include "api/shared/HttpContent.hpp.inc"
#undef KUZO_API_NS
