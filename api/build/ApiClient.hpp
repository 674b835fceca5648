/*
 * Takes ApiClient from the shared text, with KUZO_API_NS as build.
 */
#pragma once
#include "api/build/ApiConfiguration.hpp"
#include "api/build/HttpContent.hpp"
#include "api/build/IHttpBody.hpp"

#define KUZO_API_NS build
#include "api/shared/ApiClient.hpp.inc"
#undef KUZO_API_NS
