/*
 * Compiles the shared HttpContent source with KUZO_API_NS set to build.
 */
#include "api/build/HttpContent.hpp"

#define KUZO_API_NS build
#include "api/shared/HttpContent.cpp.inc"
#undef KUZO_API_NS
