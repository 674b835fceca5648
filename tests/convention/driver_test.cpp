/*
 * Runs the convention build in a throwaway project until the CMake runner stops it, and checks how
 * the driver chooses between scanning and an existing CMakeLists.txt, which rules the scan gets
 * and what is printed. Each such test enters the project directory, makes settings and passes them
 * to build(), which returns the captured output. Other tests call the helpers directly: exclusions
 * for local dependencies, containment of paths, merging of settings, and copies of settings that
 * own their ignore engine.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "console/log.hpp"
#include "convention/building/build_by_convention.hpp"
#include "convention/building/configure_and_build.hpp"
#include "convention/scan/build_settings.hpp"
#include "convention/base/build_tree.hpp"
#include "deps/read_repo_deps.hpp"
#include "distro/distro.hpp"
#include "tests/convention/isolated_home.hpp"

namespace {
namespace fs = std::filesystem;
using kuzo_test::isolated_home;
using kuzo_test::scoped_cwd;
using kuzo_test::scoped_verbosity;
using kuzo_test::selected_environments;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::Not;

struct driver_project {
  isolated_home home;
  selected_environments environments;
  fs::path root = home.work() / "proj";
  // The settings refer to this very set instead of copying it, as the last test checks by address,
  // so the fixture must outlive the settings made from it.
  std::set<std::string> defines{"A=1"};

  driver_project() {
    isolated_home::write(root, "src/main.cpp", "int main() { return 0; }\n");
    isolated_home::write(root, "src/util.cpp", "int util() { return 1; }\n");
  }
  void write(const std::string& relative, const std::string& text) { isolated_home::write(root, relative, text); }
  // Project and root are both ".", so a test has to enter the project with scoped_cwd before it
  // uses the settings.
  lacuret::build_settings settings(bool use_cmakelists = false, std::vector<std::string> excludes = {}) {
    return lacuret::build_settings({.project_dir = ".",
                                    .target = "linux-cxx17",
                                    .root_dir = ".",
                                    .use_cmakelists = use_cmakelists,
                                    .excludes = std::move(excludes),
                                    .jobs = 2ul,
                                    .build_type = "Debug",
                                    .defines = defines});
  }
  // Runs the driver until the CMake runner stops it and returns what it printed.
  std::string build(const lacuret::build_settings& settings, const std::string& stops_with) {
    testing::internal::CaptureStdout();
    try {
      lacuret::build_by_convention(settings);
      ADD_FAILURE() << "the build cannot complete yet";
    } catch (const std::runtime_error& e) {
      // Comparing the message keeps a different runtime_error, such as the refusal of a file named
      // build, from counting as the runner's stop.
      EXPECT_EQ(e.what(), stops_with);
    }
    return testing::internal::GetCapturedStdout();
  }
};

TEST(Driver, a_file_named_build_is_refused_before_anything_is_created) {
  driver_project p;
  scoped_cwd cwd(p.root);
  const std::string message =
      "The root source directory contains a file named 'build', kuzo needs build/ to be a directory.";
  auto settings = p.settings();
  // A file cannot be written at this path while a directory of the same name is there.
  fs::remove_all("build");
  p.write("build", "not a directory");
  // Empty output shows that the refusal comes before the first line the driver prints.
  EXPECT_EQ(p.build(settings, message), "");
  EXPECT_FALSE(fs::exists("build/linux-cxx17"));
  // The settings' ignore engine, when first asked, says the same.
  try {
    p.settings().ignore();
    ADD_FAILURE() << "no error";
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(e.what(), message);
  }
}

TEST(Driver, a_missing_cmakelists_means_scanning_and_an_existing_one_is_used) {
  driver_project p;
  scoped_cwd cwd(p.root);
  // CMakeLists.txt is asked for but does not exist yet, so the project is scanned. The builds
  // below share this directory and change one file at a time.
  std::string output = p.build(p.settings(true), kuzo_test::runner_stop());
  EXPECT_THAT(output, HasSubstr("scanning project...\n"));
  EXPECT_THAT(output, HasSubstr("convention build summary :"));
  EXPECT_THAT(output, Not(HasSubstr("Found CMakelists.txt")));
  EXPECT_TRUE(fs::exists("build/linux-cxx17/sysroot/proxy.cmake"));
  EXPECT_TRUE(fs::is_directory("build/linux-cxx17/bin"));
  EXPECT_THAT(output, HasSubstr(" [ok] CMake build recipes inferred by convention in \"build/linux-cxx17/recipe\"\n"));
  EXPECT_TRUE(fs::exists("build/linux-cxx17/recipe/CMakeLists.txt"));
  EXPECT_TRUE(fs::exists("build/linux-cxx17/recipe/src/CMakeLists.txt"));

  p.write("CMakeLists.txt", "project(p)\n");
  const std::string found =
      "Found CMakelists.txt building with it (remove --use-cmakelists / -u to build by conventions )\n"
      "Compiling \".\" for linux-cxx17\n";
  // The whole output is compared, so any line of a scan would fail the test.
  EXPECT_EQ(p.build(p.settings(true), kuzo_test::runner_stop()), found);
  p.write(".kuzo/deps", R"({"u": true})");
  // "u" in the dependency file has the same effect as the flag, down to the message. With both
  // false, the scan returns although CMakeLists.txt is still there.
  EXPECT_EQ(p.build(p.settings(false), kuzo_test::runner_stop()), found);
  p.write(".kuzo/deps", R"({"u": false})");
  EXPECT_THAT(p.build(p.settings(false), kuzo_test::runner_stop()),
              HasSubstr("scanning project...\n"));
}

// A use-cmake marker in the project itself asks for its own CMakeLists.txt, as -u does, without being asked twice.
TEST(Driver, a_marker_in_the_project_directory_builds_with_its_own_cmakelists) {
  driver_project p;
  scoped_cwd cwd(p.root);
  for (const char* marker : {"use-cmake.kuzo", "use-cmake.qvvk"}) {
    p.write(marker, "");
    EXPECT_EQ(p.build(p.settings(false), kuzo_test::runner_stop()),
              std::string("Found ") + marker + " in the project directory, building with its CMakeLists.txt (remove " +
                  marker + " to build by conventions )\nCompiling \".\" for linux-cxx17\n");
    EXPECT_FALSE(fs::exists("build/linux-cxx17/recipe/CMakeLists.txt"));
    // Removed so that the second round sees its own marker only.
    fs::remove(marker);
  }
}

TEST(Driver, rules_of_the_scan_are_the_exclude_words_the_dependency_file_then_the_engine_rules) {
  driver_project p;
  // "x" gives exclude rules and "s" source directories, so one file covers both checks below.
  p.write(".kuzo/deps", R"({"x": ["from-deps/"], "s": ["tools"]})");
  p.write(".kuzoignore", "from-file\n");
  p.write("tools/t.cpp", "int main() {}\n");
  scoped_cwd cwd(p.root);
  // The lists of rules and sources checked below are expected in the output at this verbosity.
  scoped_verbosity verbose(2);
  const auto output = p.build(p.settings(false, {"cli/"}), kuzo_test::runner_stop());
  // The settings' own engine is not loaded by a single build: its rules are not repeated.
  EXPECT_THAT(output, HasSubstr("    * cli/\n    * from-deps/\n    * /deps\n"));
  // The blank line straight after from-file shows that the list ends there: a rule repeated after
  // it would break the match.
  EXPECT_THAT(output, HasSubstr("    * /node_modules\n    * from-file\n\n"));
  // "s" of the dependency file adds to the given source directories: nothing was defaulted.
  EXPECT_THAT(output, HasSubstr("Explicit source desambiguation provided"));
  // The line ends after util.cpp, so tools/t.cpp, which has a main of its own, is not listed with
  // the sources of src/main.cpp.
  EXPECT_THAT(output, HasSubstr("       + cpps : src/main.cpp src/util.cpp\n"));
}

TEST(Driver, local_dependencies_inside_the_project_are_excluded_from_its_scan) {
  driver_project p;
  fs::create_directories(p.root / "third/lib");
  // Created although it gives no exclusion, because a local dependency whose directory is missing
  // throws, as the end of the test shows.
  fs::create_directories(p.home.work() / "outside");
  scoped_cwd cwd(p.root);
  const auto canonical = fs::canonical(p.root).string();
  p.write(".kuzo/deps", R"({"file://third/lib": {}, "file://./third/lib/": {}, "file://)" + canonical +
                            R"(/third/lib": {}, "file://../outside": {}, "org/repo@file://third/lib/.": {},
                            "org/repo": {}})");
  const auto deps = lacuret::read_repo_deps(".kuzo/deps", "linux-cxx17", {});
  // Relative, dotted and absolute spellings all become the same rule anchored at the project root,
  // and equal rules are not merged. The directory outside the project and the plain org/repo give
  // none.
  EXPECT_THAT(lacuret::local_dependency_exclusions(".", deps), ElementsAre("/third/lib", "/third/lib", "/third/lib"));

  p.write(".kuzo/deps", R"({"file://missing": {}})");
  EXPECT_THROW(lacuret::local_dependency_exclusions(".", lacuret::read_repo_deps(".kuzo/deps", "linux-cxx17", {})),
               fs::filesystem_error);
}

TEST(Driver, compiling_line_quotes_the_project_name) {
  driver_project p;
  const fs::path project = p.home.work() / "my\"dir&x";
  fs::create_directories(project);
  testing::internal::CaptureStdout();
  lacuret::setup_toplevel_project_sysroot(project, "linux-cxx17", {}, false);
  EXPECT_THROW(lacuret::configure_and_build(
                   {.project_dir = project, .target = "linux-cxx17", .build_type = "Debug", .jobs = 1ul}, project,
                   project / "proxy.cmake"),
               std::runtime_error);
  // An ampersand escapes the quote and itself: my"dir&x is printed as my&"dir&&x between plain
  // quotes. Nothing else is printed, so setting up the sysroot is silent.
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Compiling \"my&\"dir&&x\" for linux-cxx17\n");
}

TEST(Driver, any_is_parent_of_compares_whole_elements) {
  struct containment {
    std::set<fs::path> parents;
    fs::path p;
    bool contained;
  };
  // A parent matches by whole path elements: "src" contains src/a.cpp and src itself, but not
  // srcx/a.cpp. "." and "" contain relative paths, an empty set contains nothing, and doubled
  // separators count as one, so "/p/" contains //p//a.cpp.
  const std::vector<containment> cases{
      {{"src"}, "src/a.cpp", true},       {{"src/"}, "src/a.cpp", true},   {{"src/."}, "src/a.cpp", true},
      {{"."}, "any/a.cpp", true},         {{""}, "any/a.cpp", true},       {{"src"}, "srcx/a.cpp", false},
      {{"src/a"}, "src/b.cpp", false},    {{"./src"}, "src/a.cpp", true},  {{"lib", "src"}, "src/x/y.cpp", true},
      {{"/p/tools"}, "/p/tools/sub/x.cpp", true}, {{"/p/tools"}, "/p/toolsx/x.cpp", false}, {{}, "a.cpp", false},
      {{"src"}, ".", false},              {{"."}, ".", true},              {{"src"}, "src", true},
      {{"src"}, "src/", true},            {{"src/a"}, "src/", false},      {{"src/./"}, "src/a.cpp", false},
      {{"/"}, "/p/a.cpp", true},          {{"/p"}, "/", false},            {{"/p/"}, "//p//a.cpp", true},
      {{"src/../lib"}, "lib/a.cpp", true}, {{"a b"}, "a b/c.cpp", true},   {{"src", "srcx"}, "srcx/a", true},
  };
  for (const auto& c : cases) {
    // begin() may not be dereferenced on an empty set, hence the separate "{}" label.
    const auto named = (c.parents.empty() ? std::string("{}") : c.parents.begin()->string()) + " vs " + c.p.string();
    EXPECT_EQ(lacuret::any_is_parent_of(c.parents, c.p), c.contained) << named;
    // The same answer from the path as text, the way the scan asks.
    EXPECT_EQ(lacuret::parent_dirs(c.parents).contain(c.p.native()), c.contained) << named;
  }
}

TEST(Driver, settings_merge_and_copies) {
  lacuret::project_config_t config;
  config.use_cmakelists = true;
  config.sources = {"lib", "src"};
  config.excludes = {"x/"};
  // Sources come out sorted and without duplicates: {src, app} and {lib, src} give app, lib, src.
  // Excludes keep their order, command line first. use_cmakelists is true although only the
  // configuration sets it.
  const auto merged = lacuret::merge_project_specific_config_with_cli_args(false, {"src", "app"}, {"cli"}, config);
  EXPECT_TRUE(merged.use_cmakelists);
  EXPECT_THAT(merged.sources, ElementsAre("app", "lib", "src"));
  EXPECT_THAT(merged.excludes, ElementsAre("cli", "x/"));

  driver_project p;
  scoped_cwd cwd(p.root);
  auto original = p.settings(false, {"cli/"});
  // This first call to ignore() loads the engine, which adds its rules to the excludes of the
  // settings. The checks of "/deps" and of the copy rely on it having happened.
  EXPECT_EQ(original.ignore().project_dir(), fs::canonical(p.root));
  EXPECT_EQ(&original.ignore().rules(), &original.excludes);
  EXPECT_THAT(std::vector<std::string>(original.excludes.begin(), original.excludes.begin() + 2),
              ElementsAre("cli/", "/deps"));
  lacuret::build_settings copy(original);
  // The copy's engine must be bound to the copy's own members. Bound to those of the original, it
  // would be left dangling once the original is gone.
  EXPECT_EQ(&copy.ignore().rules(), &copy.excludes);
  EXPECT_EQ(&copy.ignore().target(), &copy.target);
  EXPECT_EQ(&copy.defines, &p.defines);
  // By now the copy has loaded its engine too, and the lists are still equal: rules already copied
  // are not added a second time.
  EXPECT_EQ(copy.excludes, original.excludes);
}
}  // namespace
