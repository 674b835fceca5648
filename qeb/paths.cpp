#include "qeb/paths.hpp"

#include <cstdlib>
#include <stdexcept>

namespace lacuret::distro {
namespace {
const char* non_empty_env(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0' ? value : nullptr;
}
}  // namespace

std::filesystem::path get_kuzo_dir() {
  if (const char* dir = non_empty_env("QVVK_HOME_DIR")) return dir;
  if (const char* dir = non_empty_env("KUZO_HOME_DIR")) return dir;
  const char* home = non_empty_env("HOME");
  if (home == nullptr)
    throw std::runtime_error("HOME is not set: cannot locate the tool home (set KUZO_HOME_DIR)");
  return std::filesystem::path(home) / ".kuzo";
}
}  // namespace lacuret::distro

namespace lacuret {
std::filesystem::path get_build_base_dir(std::filesystem::path project) { return project / "build"; }

std::filesystem::path get_target_dir(std::filesystem::path project, const std::string& target, bool remote) {
  return remote ? project / "build" / "remote" / target : project / "build" / target;
}
}  // namespace lacuret
