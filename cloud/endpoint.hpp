#pragma once
#include <string>

// Base URLs of the two services: KUZO_ENDPOINT (even empty) or the built-in root, read afresh each call.
namespace kuzo {
// The root both services share.
std::string service_root();
}  // namespace kuzo

namespace kuzo::accounts {
std::string get_endpoint();
}  // namespace kuzo::accounts

namespace kuzo::build {
std::string get_endpoint();
}  // namespace kuzo::build
