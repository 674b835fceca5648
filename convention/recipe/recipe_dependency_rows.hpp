#pragma once
#include "deps/repo_deps.hpp"
#include "third/mustache/node.hpp"

namespace lacuret {
// Rows of the recipe context for the project's dependencies and system packages.
struct dependency_rows {
  mstch::array deps;
  mstch::array platform_deps;
  // Raw link targets: those of system packages first, then those of dependencies.
  mstch::array components_link_target;
};

dependency_rows make_dependency_rows(const repo_deps& deps);
}  // namespace lacuret
