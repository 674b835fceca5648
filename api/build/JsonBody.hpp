/*
 * Takes JsonBody from the shared text, with KUZO_API_NS as build.
 */
#pragma once
#include "api/build/IHttpBody.hpp"

#define KUZO_API_NS build
#include "api/shared/JsonBody.hpp.inc"
#undef KUZO_API_NS
