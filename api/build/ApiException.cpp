/*
 * Compiles the shared ApiException source with KUZO_API_NS set to build.
 */
#include "api/build/ApiException.hpp"

#define KUZO_API_NS build
#include "api/shared/ApiException.cpp.inc"
#undef KUZO_API_NS
