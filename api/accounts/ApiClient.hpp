/*
 * Declares the accounts build of the shared client header template.
 */
#pragma once
#include "api/accounts/ApiConfiguration.hpp"
#include "api/accounts/HttpContent.hpp"
#include "api/accounts/IHttpBody.hpp"

#define KUZO_API_NS accounts
#include "api/shared/ApiClient.hpp.inc"
#undef KUZO_API_NS
