/*
 * Turns sets of dependencies into template rows with make_dependency_rows and renders the rows
 * through small one-line templates, so a whole result compares as one string. Each test fills a
 * repo_deps by hand, with no project on disk. The rows fall into three groups: packages to find,
 * system packages with components, and raw link targets.
 */
#include <gtest/gtest.h>

#include <string>

#include "convention/recipe/recipe_dependency_rows.hpp"
#include "tests/convention/recipe_fixture.hpp"
#include "third/mustache/mstch.hpp"

namespace {
using Recipe = kuzo_test::Recipe;

lacuret::dep make_dep(const std::string& uri, const std::string& partial = "") {
  lacuret::dep d;
  d.uri = uri;
  d.partial_remote_uri = partial;
  return d;
}

// The keys must match the section names in the line templates below, since an unknown section
// renders as nothing rather than failing.
std::string render_rows(const std::string& templ, const lacuret::dependency_rows& rows) {
  return mstch::render(templ, mstch::map{{"deps", rows.deps},
                                         {"platform_deps", rows.platform_deps},
                                         {"components_link_target", rows.components_link_target}});
}

// Each row ends in a semicolon and each field in a bar, so an empty field, a missing row and a
// changed order all show up in the string.
const std::string deps_line =
    "{{#deps}}{{cmake_package_name}}|{{cmake_target_name}}|{{pkg_find_mode}}|{{org}}|{{name}}|{{ref}};{{/deps}}";
// The round brackets hold the components to ask the package for, the angle brackets those to link.
// The two lists can differ.
const std::string platform_line =
    "{{#platform_deps}}{{pkg_name}}[{{pkg_find_mode}}]({{#components}}{{pkg_name}}:{{component}} {{/components}})"
    "<{{#components_link}}{{component}} {{/components_link}}>;{{/platform_deps}}";
const std::string link_line = "{{#components_link_target}}{{component}} {{/components_link_target}}";

// A remote uri gives package org_name and target org_name::name. A local directory uses its last
// element for both halves, so libs/a becomes a_a::a with no org, name or ref. A directory inside a
// remote repository joins both: part in acme/tools becomes acme_tools_part::tools_part and keeps
// the remote's org and name.
TEST_F(Recipe, NameEachKindOfDependency) {
  lacuret::repo_deps deps;
  auto widgets = make_dep("acme/widgets");
  widgets.config.ref = "v1.2";
  deps.deps.emplace(widgets.uri, widgets);
  deps.deps.emplace("file://libs/a", make_dep("file://libs/a"));
  deps.deps.emplace("file://src/part", make_dep("file://src/part", "acme/tools"));
  EXPECT_EQ(render_rows(deps_line, lacuret::make_dependency_rows(deps)),
            "acme_widgets|acme_widgets::widgets|CONFIG|acme|widgets|v1.2;"
            "a_a|a_a::a|CONFIG|||;"
            "acme_tools_part|acme_tools_part::tools_part|CONFIG|acme|tools|;");
}

// Directory names CMake would refuse, and a name the installation set apart from another dependency's.
TEST_F(Recipe, NameDependenciesAsTheirBuildsNamedThem) {
  lacuret::repo_deps deps;
  deps.deps.emplace("file://vendor/my lib", make_dep("file://vendor/my lib"));
  deps.deps.emplace("file://third/test", make_dep("file://third/test"));
  auto apart = make_dep("file://third/a");
  apart.build_name = "third_a";
  deps.deps.emplace(apart.uri, apart);
  auto part = make_dep("file://libs/x", "acme/tools");
  part.build_name = "tools_libs_x";
  deps.deps.emplace("file://libs/x", part);
  // Rows come out in the order of the uris, not of insertion. A blank becomes an underscore, and
  // "test", a target name CMake reserves, becomes test-lib. A given build_name replaces the
  // directory's name: third_a yields third_a_third_a, not a_a.
  EXPECT_EQ(render_rows(deps_line, lacuret::make_dependency_rows(deps)),
            "acme_tools_libs_x|acme_tools_libs_x::tools_libs_x|CONFIG|acme|tools|;"
            "third_a_third_a|third_a_third_a::third_a|CONFIG|||;"
            "test-lib_test-lib|test-lib_test-lib::test-lib|CONFIG|||;"
            "my_lib_my_lib|my_lib_my_lib::my_lib|CONFIG|||;");
}

TEST_F(Recipe, ListPackagesOfADependencyAndItsTargetsAfterThoseOfSystemPackages) {
  lacuret::repo_deps deps;
  auto gl = make_dep("acme/gl");
  gl.config.packages = {"GLEW", "glfw3"};
  gl.config.targets = {"GLEW::GLEW"};
  deps.deps.emplace(gl.uri, gl);
  auto moded = make_dep("acme/m");
  moded.config.packages = {"M"};
  moded.config.find_mode = "MODULE";
  deps.deps.emplace(moded.uri, moded);
  deps.platform_deps["target"] = {{"pthread", "dl"}, "", false};
  const auto rows = lacuret::make_dependency_rows(deps);
  // A dependency that lists packages gets one row for each of them in place of its own row, with
  // the target, org, name and ref left empty. Without a find mode the row says CONFIG.
  EXPECT_EQ(render_rows(deps_line, rows), "GLEW||CONFIG|||;glfw3||CONFIG|||;M||MODULE|||;");
  EXPECT_EQ(render_rows(link_line, rows), "pthread dl GLEW::GLEW ");
  // "target" only feeds raw link targets.
  EXPECT_TRUE(rows.platform_deps.empty());
}

TEST_F(Recipe, DescribeSystemPackagesInThePlainAndTheOverrideForm) {
  lacuret::repo_deps deps;
  deps.platform_deps["Boost"] = {{"system", "+headers"}, "", false};
  deps.platform_deps["Hdr"] = {{"+headers"}, "", false};
  deps.platform_deps["Qt"] = {{"Qt5::Core", "+Qt5::Gui"}, "MODULE", true};
  deps.platform_deps["Zlib"] = {{"+z"}, "MODULE", true};
  const auto rows = lacuret::make_dependency_rows(deps);
  // In the plain form a leading plus means link only: Boost is asked for system but links system
  // and headers. Where no component lacks the plus, the find mode stays empty, even for Zlib,
  // which names MODULE.
  EXPECT_EQ(render_rows(platform_line, rows),
            "Boost[CONFIG](Boost:system )<system headers >;"
            "Hdr[]()<headers >;"
            "Qt[MODULE]()<>;"
            "Zlib[]()<>;");
  // The override form sends its components here as written, plus signs included, and leaves both
  // lists of the row empty.
  EXPECT_EQ(render_rows(link_line, rows), "Qt5::Core +Qt5::Gui +z ");
}
}  // namespace
