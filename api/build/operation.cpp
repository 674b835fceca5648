/*
 * Compiles the shared operation source with KUZO_API_NS set to build.
 */
#include "api/build/operation.hpp"
#include "api/build/ApiException.hpp"
#include "api/build/JsonBody.hpp"

#define KUZO_API_NS build
#include "api/shared/operation.cpp.inc"
#undef KUZO_API_NS
