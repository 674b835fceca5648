/*
 * Compiles the shared MultipartFormData source with KUZO_API_NS set to accounts.
 */
#include "api/accounts/MultipartFormData.hpp"

#define KUZO_API_NS accounts
#include "api/shared/MultipartFormData.cpp.inc"
#undef KUZO_API_NS
