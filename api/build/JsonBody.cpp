/*
 * Compiles the shared JsonBody source with KUZO_API_NS set to build.
 */
#include "api/build/JsonBody.hpp"

#define KUZO_API_NS build
#include "api/shared/JsonBody.cpp.inc"
#undef KUZO_API_NS
