/*
 * Fills both roots during static initialization; an unset or empty variable selects the builtin
 * value.
 */
#include "web/github_roots.hpp"

#include <cstdlib>

namespace lacuret {
namespace {
std::string root_from_env(const char* name, const char* builtin) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0' ? value : builtin;
}
}  // namespace

// Static initializers in other source files may run before these two are set.
const std::string github_url = root_from_env("KUZO_GITHUB_ROOT", "https://github.com");
const std::string github_api_url = root_from_env("KUZO_GITHUB_API_ROOT", "https://api.github.com");
}  // namespace lacuret
