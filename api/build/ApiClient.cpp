/*
 * Compiles the shared ApiClient source with KUZO_API_NS set to build.
 */
#include "api/build/ApiClient.hpp"
#include "api/build/ApiException.hpp"
#include "api/build/ModelBase.hpp"
#include "api/build/MultipartFormData.hpp"

#define KUZO_API_NS build
#include "api/shared/ApiClient.cpp.inc"
#undef KUZO_API_NS
