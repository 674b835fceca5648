#include "qeb/paths.hpp"

#include <cctype>
#include <cstdlib>
#include <stdexcept>

namespace lacuret {
const std::filesystem::path& start_directory() {
  static const std::filesystem::path directory = [] {
    std::error_code unknown;
    return std::filesystem::current_path(unknown);
  }();
  return directory;
}
}  // namespace lacuret

namespace lacuret::distro {
namespace {
const char* non_empty_env(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0' ? value : nullptr;
}

// A drive root ("D:\kuzo") is a root too: the remote-build code maps the paths of a Windows node's home as
// they are.
bool is_rooted(const std::filesystem::path& dir) {
  const std::string text = dir.string();
  return dir.is_absolute() || (text.size() >= 2 && std::isalpha(static_cast<unsigned char>(text[0])) && text[1] == ':');
}

std::filesystem::path chosen_kuzo_dir() {
  if (const char* dir = non_empty_env("QVVK_HOME_DIR")) return dir;
  if (const char* dir = non_empty_env("KUZO_HOME_DIR")) return dir;
  const char* home = non_empty_env("HOME");
  if (home == nullptr)
    throw std::runtime_error("HOME is not set: cannot locate the tool home (set KUZO_HOME_DIR)");
  return std::filesystem::path(home) / ".kuzo";
}
}  // namespace

std::filesystem::path get_kuzo_dir() {
  const std::filesystem::path dir = chosen_kuzo_dir();
  // Left relative, the home would move with every change of directory: into the project for a build.
  if (!is_rooted(dir) && !start_directory().empty()) return start_directory() / dir;
  return dir;
}
}  // namespace lacuret::distro

namespace lacuret {
std::filesystem::path get_build_base_dir(std::filesystem::path project) { return project / "build"; }

std::filesystem::path get_target_dir(std::filesystem::path project, const std::string& target, bool remote) {
  return remote ? project / "build" / "remote" / target : project / "build" / target;
}
}  // namespace lacuret
