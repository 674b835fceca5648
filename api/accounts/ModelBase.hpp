/*
 * Takes ModelBase from the shared text, with KUZO_API_NS as accounts.
 */
#pragma once
#include "api/accounts/HttpContent.hpp"
#include "api/accounts/MultipartFormData.hpp"

#define KUZO_API_NS accounts
#include "api/shared/ModelBase.hpp.inc"
#undef KUZO_API_NS
