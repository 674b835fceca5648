/*
 * Takes ModelBase from the shared text, with KUZO_API_NS as build.
 */
#pragma once
#include "api/build/HttpContent.hpp"
#include "api/build/MultipartFormData.hpp"

#define KUZO_API_NS build
#include "api/shared/ModelBase.hpp.inc"
#undef KUZO_API_NS
