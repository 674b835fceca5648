/*
 * Compiles the shared IHttpBody source with KUZO_API_NS set to build.
 */
#include "api/build/IHttpBody.hpp"

#define KUZO_API_NS build
#include "api/shared/IHttpBody.cpp.inc"
#undef KUZO_API_NS
