/*
 * Takes the operation helpers from shared text, with KUZO_API_NS as build.
 */
#pragma once
#include "api/build/ApiClient.hpp"
#include "api/build/ModelBase.hpp"

#define KUZO_API_NS build
#include "api/shared/operation.hpp.inc"
#undef KUZO_API_NS
