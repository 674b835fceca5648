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
// top-level project's build tree (build/<target>/deps/<build_dir_name>) and installs it into its sysroot. deps is
// the dependency's own set, already installed.
void build_dep_by_convention(const dep_build_request& request, repo_deps& deps);

// The dependency build and the ignore line rule, as the dependency installation takes them.
dep_install_services convention_install_services();
}  // namespace lacuret
