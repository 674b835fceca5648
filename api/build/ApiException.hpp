/*
 * Takes ApiException from the shared text, with KUZO_API_NS as build.
 */
#pragma once
#define KUZO_API_NS build
#include "api/shared/ApiException.hpp.inc"
#undef KUZO_API_NS
