/*
 * Compiles the shared client source with KUZO_API_NS set to accounts.
 */
#include "api/accounts/ApiClient.hpp"
#include "api/accounts/ApiException.hpp"
#include "api/accounts/ModelBase.hpp"
#include "api/accounts/MultipartFormData.hpp"

#define KUZO_API_NS accounts
#include "api/shared/ApiClient.cpp.inc"
#undef KUZO_API_NS
