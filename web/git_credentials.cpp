/*
 * Serves credentials through one atomic function pointer, null until a source is installed.
 */
#include "web/git_credentials.hpp"

#include <atomic>

namespace lacuret {
namespace {
std::atomic<authentication_data_source> installed_source{nullptr};
}  // namespace

std::vector<auth_t> load_authentication_data() {
  // Loaded once, so the null check and the call see the same pointer.
  const authentication_data_source source = installed_source.load();
  return source != nullptr ? source() : std::vector<auth_t>{};
}

void set_authentication_data_source(authentication_data_source source) { installed_source.store(source); }
}  // namespace lacuret
