/*
 * Compiles the shared ModelBase source with KUZO_API_NS set to build.
 */
#include "api/build/ModelBase.hpp"

#define KUZO_API_NS build
#include "api/shared/ModelBase.cpp.inc"
#undef KUZO_API_NS
