/*
 * Compiles the shared ApiConfiguration source with KUZO_API_NS set to build.
 */
#include "api/build/ApiConfiguration.hpp"

#define KUZO_API_NS build
#include "api/shared/ApiConfiguration.cpp.inc"
#undef KUZO_API_NS
