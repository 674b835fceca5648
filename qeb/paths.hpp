#pragma once
#include <filesystem>
#include <string>

namespace lacuret {
// The directory the program was started in, recorded by the first call (main makes it before anything
// changes directory). Relative settings are taken against it, so they mean the same in every command.
const std::filesystem::path& start_directory();
}  // namespace lacuret

namespace lacuret::distro {
// The tool home: QVVK_HOME_DIR, else KUZO_HOME_DIR, else $HOME/.kuzo (empty values count as unset); a
// relative one is taken against the start directory.
std::filesystem::path get_kuzo_dir();
}  // namespace lacuret::distro

namespace lacuret {
std::filesystem::path get_build_base_dir(std::filesystem::path project);
std::filesystem::path get_target_dir(std::filesystem::path project, const std::string& target, bool remote);
}  // namespace lacuret
