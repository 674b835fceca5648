#pragma once
#include <filesystem>
#include <string>

namespace lacuret::distro {
// The tool home: QVVK_HOME_DIR, else KUZO_HOME_DIR, else $HOME/.kuzo (empty values count as unset).
std::filesystem::path get_kuzo_dir();
}  // namespace lacuret::distro

namespace lacuret {
std::filesystem::path get_build_base_dir(std::filesystem::path project);
std::filesystem::path get_target_dir(std::filesystem::path project, const std::string& target, bool remote);
}  // namespace lacuret
