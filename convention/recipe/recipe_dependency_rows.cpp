/*
 * Turns the declared system packages and repository dependencies into rows for the recipe
 * templates. Both passes append to the same `dependency_rows`, system packages first. A package
 * that is looked up gets a row of its own, while names to be linked just as written go to the
 * shared list of raw link targets.
 */
#include "convention/recipe/recipe_dependency_rows.hpp"

namespace lacuret {
namespace {
// Under this key the components are raw link targets, not parts of a package: nothing is looked up
// and no package row is made.
const std::string target_package = "target";

// Rows are filled key by key and built in place: temporary nodes trip GCC's uninitialised-variant warning.
mstch::map component_row(const std::string& component) {
  mstch::map row;
  row.emplace("component", component);
  return row;
}

mstch::map package_component_row(const std::string& package, const std::string& component) {
  mstch::map row = component_row(component);
  row.emplace("pkg_name", package);
  return row;
}

void add_platform_rows(const repo_deps& deps, dependency_rows& rows) {
  for (const auto& [package, platform] : deps.platform_deps) {
    if (package == target_package) {
      for (const auto& c : platform.components) rows.components_link_target.emplace_back(component_row(c));
      continue;
    }
    mstch::array components;
    mstch::array components_link;
    // Stays empty when no component is looked up, that is when there are none or each begins with
    // '+'.
    std::string find_mode;
    for (const auto& c : platform.components) {
      if (c.rfind('+', 0) == 0) continue;
      find_mode = platform.override_form ? platform.find_mode : "CONFIG";
      components.emplace_back(package_component_row(package, c));
    }
    // Without the override form, the components "a" and "+b" give one lookup row, a, and two link
    // rows, a and b.
    for (const auto& c : platform.components) {
      // "+name" links a component that is not looked up by itself.
      const std::string link = !platform.override_form && c.rfind('+', 0) == 0 ? c.substr(1) : c;
      components_link.emplace_back(package_component_row(package, link));
    }
    mstch::map row;
    row.emplace("pkg_name", package);
    row.emplace("pkg_find_mode", find_mode);
    // In the override form the row carries just the name and the find mode; the components are
    // linked as raw targets instead.
    if (!platform.override_form) {
      row.emplace("components", std::move(components));
      row.emplace("components_link", std::move(components_link));
      rows.platform_deps.emplace_back(std::move(row));
    } else {
      rows.platform_deps.emplace_back(std::move(row));
      for (const auto& c : platform.components) rows.components_link_target.emplace_back(component_row(c));
    }
  }
}

void add_dep_rows(const repo_deps& deps, dependency_rows& rows) {
  for (const auto& [key, d] : deps.deps) {
    // Build organization "org" and build name "json" give the package org_json and the target
    // org_json::json.
    const std::string package = d.get_build_organization() + "_" + d.get_build_name();
    const std::string target = package + "::" + d.get_build_name();
    // Without packages of its own the dependency follows the naming above, and its configured find
    // mode and targets are not read.
    if (d.config.packages.empty()) {
      mstch::map row;
      row.emplace("cmake_package_name", package);
      row.emplace("cmake_target_name", target);
      row.emplace("pkg_find_mode", "CONFIG");
      row.emplace("org", d.get_gh_organization());
      row.emplace("name", d.get_gh_name());
      row.emplace("ref", d.config.ref);
      rows.deps.emplace_back(std::move(row));
      continue;
    }
    const std::string find_mode = d.config.find_mode.empty() ? "CONFIG" : d.config.find_mode;
    // These rows name no target to link: what is linked comes from the configured targets below,
    // once per dependency however many packages it has.
    for (const auto& p : d.config.packages) {
      mstch::map row;
      row.emplace("cmake_package_name", p);
      row.emplace("pkg_find_mode", find_mode);
      rows.deps.emplace_back(std::move(row));
    }
    for (const auto& t : d.config.targets) rows.components_link_target.emplace_back(component_row(t));
  }
}
}  // namespace

dependency_rows make_dependency_rows(const repo_deps& deps) {
  dependency_rows rows;
  add_platform_rows(deps, rows);
  add_dep_rows(deps, rows);
  return rows;
}
}  // namespace lacuret
