#include "cloud/endpoint.hpp"

#include <cstdlib>

namespace kuzo {
std::string service_root() {
  // An existing variable wins even when empty; nothing is inserted between root and base path.
  const char* endpoint = std::getenv("KUZO_ENDPOINT");
  return endpoint != nullptr ? endpoint : KUZO_SERVICE_ROOT;
}
}  // namespace kuzo

namespace kuzo::accounts {
std::string get_endpoint() { return service_root() + "/api/accounts"; }
}  // namespace kuzo::accounts

namespace kuzo::build {
std::string get_endpoint() { return service_root() + "/api/build"; }
}  // namespace kuzo::build
