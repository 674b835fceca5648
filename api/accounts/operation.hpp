/*
 * Takes the operation helpers from shared text, with KUZO_API_NS as accounts.
 */
#pragma once
#include "api/accounts/ApiClient.hpp"
#include "api/accounts/ModelBase.hpp"

#define KUZO_API_NS accounts
#include "api/shared/operation.hpp.inc"
#undef KUZO_API_NS
