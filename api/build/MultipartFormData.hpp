/*
 * Takes MultipartFormData from the shared text, with KUZO_API_NS as build.
 */
#pragma once
#include "api/build/HttpContent.hpp"
#include "api/build/IHttpBody.hpp"

#define KUZO_API_NS build
#include "api/shared/MultipartFormData.hpp.inc"
#undef KUZO_API_NS
