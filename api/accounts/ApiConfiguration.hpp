/*
 * Declares the accounts build of the shared configuration header template.
 */
#pragma once
#define KUZO_API_NS accounts
#include "api/shared/ApiConfiguration.hpp.inc"
#undef KUZO_API_NS
