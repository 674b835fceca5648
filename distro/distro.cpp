#include "distro/distro.hpp"

#include <stdexcept>

#include "distro/pinned_distribution.hpp"
#include "qeb/paths.hpp"

namespace lacuret::distro {
const std::string DISTRO_JSON_URL = pinned::url;
const std::string DISTRO_JSON_SHA1 = pinned::sha1;
std::string QVVK_ID = DISTRO_JSON_SHA1.substr(0, SHA1_SHORT_SIZE);
std::vector<tool> tools_for_current_platform;

std::filesystem::path get_distro_json() { return get_kuzo_dir() / "distro.json"; }
std::filesystem::path get_download_dir() { return get_kuzo_dir() / "downloads"; }
std::filesystem::path get_distro_mode() { return get_kuzo_dir() / ".distro.mode"; }
std::filesystem::path get_distro_dir() { return get_kuzo_dir() / QVVK_ID; }

std::optional<tool> tool_from_name(const std::string& name) {
  for (const auto& t : tools_for_current_platform)
    if (t.name && *t.name == name) return t;
  return std::nullopt;
}

std::string get_sha_from_name(const std::string& name) {
  auto found = tool_from_name(name);
  if (!found) throw std::runtime_error("The " + name + " tool was not found.");
  return found->sha1.substr(0, SHA1_SHORT_SIZE);
}

std::string target_dir_from_tool(const std::string& name) {
  const std::string sha = get_sha_from_name(name);
  const auto found = tool_from_name(name);
  return (get_kuzo_dir() / found->target.value_or(name) / sha).string();
}
}  // namespace lacuret::distro
