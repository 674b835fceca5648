#pragma once
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "deps/fetch_install_deps.hpp"
#include "deps/repo_deps.hpp"

namespace lacuret {
// Builds a dependency's sources by convention (or with its own CMakeLists.txt when its settings ask for it) in the
// top-level project's build tree (build/<target>/deps/<build_dir_name>) and installs it into sysroot. deps is the
// dependency's own set, already installed.
void build_dep_by_convention(const std::filesystem::path& dep_dir, const std::string& target,
                             const std::filesystem::path& root_dir, bool use_cmakelists, repo_deps& deps,
                             std::set<std::filesystem::path> sources, std::vector<std::string> excludes,
                             std::optional<unsigned long> jobs, bool no_refresh, const std::set<std::string>& defines,
                             std::string build_type, std::string org, std::string name, std::filesystem::path sysroot,
                             bool install, std::filesystem::path toolchain, bool remote_build,
                             const std::string& build_dir_name);

// The dependency build and the ignore line rule, as the dependency installation takes them.
dep_install_services convention_install_services();
}  // namespace lacuret
