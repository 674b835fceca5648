/*
 * Compiles the shared MultipartFormData source with KUZO_API_NS set to build.
 */
#include "api/build/MultipartFormData.hpp"

#define KUZO_API_NS build
#include "api/shared/MultipartFormData.cpp.inc"
#undef KUZO_API_NS
