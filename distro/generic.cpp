/*
 * Installs an archive-based tool and exposes it to child processes through environment variables
 * and PATH. Shipping comes first, so a failure throws before the environment changes. A tool that
 * is already installed still gets its variable and PATH entries.
 */
#include "console/log.hpp"
#include "distro/installers.hpp"
#include "distro/ship.hpp"
#include "qeb/env.hpp"
#include "web/http.hpp"

namespace lacuret {
void prepend_PATH(const std::filesystem::path& dir) {
  const char* current = std::getenv("PATH");
  std::string joined = dir.string();
  if (current != nullptr)
    for (const auto& entry : zzqt::util::split(current, ':')) joined += ":" + entry;
  set_env("PATH", joined);
}
}  // namespace lacuret

namespace lacuret::distro {
void prepend_path_from_tool(const tool& t, const std::filesystem::path& dir) {
  if (!t.path) return;
  // With dir /t, the entries "." and "bin" give "/t/bin:/t:" and then the old PATH. "." is handled
  // apart because normalizing "/t/." would leave a trailing slash.
  for (const auto& entry : *t.path) prepend_PATH(entry == "." ? dir : (dir / entry).lexically_normal());
}

void ship_into_install_dir(const std::string& name, const tool& t, const std::string& title,
                           const std::optional<std::string>& variable) {
  const std::filesystem::path install_dir = target_dir_from_tool(name);
  distro::ship(name + "/" + t.sha1, t.url, t.sha1, install_dir, std::filesystem::path(t.root), title,
               get_download_dir(), true, std::nullopt);
  if (variable) set_env(*variable, install_dir.string());
  prepend_path_from_tool(t, install_dir);
}

namespace generic {
void ship(const std::string& name, tool t) { ship_into_install_dir(name, t, "shipping " + name, std::nullopt); }
}  // namespace generic
}  // namespace lacuret::distro
