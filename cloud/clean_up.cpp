#include "cloud/clean_up.hpp"

#include <filesystem>

#include "qeb/paths.hpp"

namespace lacuret {
void clean_up_authentication() {
  namespace fs = std::filesystem;
  const fs::path home = distro::get_kuzo_dir();
  // symlink_status: a dangling link is an entry too, and links are removed, never followed.
  auto present = [](const fs::path& path) { return fs::exists(fs::symlink_status(path)); };
  for (const char* name : {".access_key", ".access_token", ".refresh_token", ".vault"})
    if (present(home / name)) fs::remove(home / name);
  for (const char* name : {".file_sync", ".ssh"})
    if (present(home / name)) fs::remove_all(home / name);
}
}  // namespace lacuret
