#pragma once
#include <filesystem>
#include <optional>
#include <set>
#include <string>

#include "deps/repo_deps.hpp"

namespace lacuret {
// Reads the project's dependency file, installs every dependency (depth first) into the target's sysroot and
// returns the project's set extended with everything installed on the way.
repo_deps fetch_install_deps(const std::filesystem::path& project_dir, const std::string& target,
                             const std::filesystem::path& root_dir, std::optional<unsigned long> jobs, bool no_refresh,
                             const std::set<std::string>& defines, const std::string& build_type,
                             const std::filesystem::path& proxy, bool remote_build);
}  // namespace lacuret
