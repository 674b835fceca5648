/*
 * Drives a dependency build in a throwaway home until the CMake runner stops it with an exception,
 * then checks the printed text and the files left in the build trees. The fixture sets up the
 * top-level sysroot first, since each build is handed the proxy.cmake in it as its toolchain. The
 * last test builds nothing: it changes option files and environment variables one after another
 * and compares the texts dependency_build_tools returns for them.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "convention/building/build_tools.hpp"
#include "convention/base/build_tree.hpp"
#include "convention/building/dependency_build.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/convention/isolated_home.hpp"

namespace {
namespace fs = std::filesystem;
using kuzo_test::isolated_home;
using kuzo_test::scoped_cwd;
using testing::HasSubstr;

// Members are initialised in the order they are declared, so home has to stay above root and
// dep_dir, which are computed from it.
struct dependency_project {
  isolated_home home;
  kuzo_test::selected_environments environments;
  fs::path root = home.work() / "app";
  // The directory name differs from the name "widgets" passed to the build, so the tests can tell
  // them apart: the "Compiling" line prints widgets.v2, while the build directory is deps/widgets.
  fs::path dep_dir = home.work() / "sources" / "widgets.v2";
  std::set<std::string> defines{"A=1"};

  dependency_project() {
    isolated_home::write(dep_dir, "src/widgets.cpp", "int widget() { return 1; }\n");
    fs::create_directories(root);
    lacuret::setup_toplevel_project_sysroot(root, "linux-cxx17", defines, false);
  }

  // Builds the dependency up until the CMake runner stops it; returns what it printed.
  std::string build(bool use_cmakelists, lacuret::repo_deps deps, const std::string& stops_with,
                    const std::string& build_dir_name = "") {
    scoped_cwd cwd(root);
    testing::internal::CaptureStdout();
    try {
      lacuret::build_dep_by_convention({.dep_dir = dep_dir,
                                        .target = "linux-cxx17",
                                        .root_dir = root,
                                        .use_cmakelists = use_cmakelists,
                                        .jobs = 2ul,
                                        .defines = defines,
                                        .build_type = "Debug",
                                        .org = "acme",
                                        .name = "widgets",
                                        .sysroot = sysroot(),
                                        .install = true,
                                        .toolchain = sysroot() / "proxy.cmake",
                                        .build_dir_name = build_dir_name},
                                       deps);
      // Reached only if nothing was thrown. The failure is recorded without leaving the function,
      // so the capture is still ended below.
      ADD_FAILURE() << "the build cannot complete yet";
    } catch (const std::runtime_error& e) {
      // The text is compared as well as the type, so a runtime_error from an earlier step does not
      // pass for the expected stop.
      EXPECT_EQ(e.what(), stops_with);
    }
    return testing::internal::GetCapturedStdout();
  }
  fs::path sysroot() const { return lacuret::get_sysroot_dir("linux-cxx17", root, false); }
};

std::string read(const fs::path& file) {
  std::ifstream in(file);
  return std::string(std::istreambuf_iterator<char>(in), {});
}
}  // namespace

// The argument use_cmakelists is false here, so the choice can come only from the dependency's own
// settings.
TEST(DependencyBuild, its_own_cmakelists_is_used_when_its_settings_ask_and_its_proxy_chains_the_top_level_one) {
  dependency_project p;
  isolated_home::write(p.dep_dir, "CMakeLists.txt", "project(widgets)\n");
  lacuret::repo_deps own;
  own.config.use_cmakelists = true;
  EXPECT_EQ(p.build(false, own, kuzo_test::runner_stop()),
            "Found CMakelists.txt building with it (remove { \"u\" : true } to build by conventions )\n"
            "Compiling \"widgets.v2\" for linux-cxx17\n");
  const fs::path proxy = p.root / "build/linux-cxx17/deps/widgets/proxy.cmake";
  // An assertion that ends the test, because read() gives an empty string for a file it cannot
  // open and the next check would then fail for a misleading reason.
  ASSERT_TRUE(fs::exists(proxy));
  EXPECT_THAT(read(proxy), HasSubstr("include( \"" + (p.sysroot() / "proxy.cmake").string() + "\")"));
}

TEST(DependencyBuild, a_marker_in_its_directory_builds_it_with_its_own_cmakelists_in_the_directory_it_was_given) {
  dependency_project p;
  isolated_home::write(p.dep_dir, "use-cmake.kuzo", "");
  // Neither the argument nor the settings ask for CMake: the marker decides alone. The last
  // argument replaces the dependency's name in the build path, giving deps/widgets_2 and no
  // deps/widgets.
  EXPECT_EQ(p.build(false, {}, kuzo_test::runner_stop(), "widgets_2"),
            "Found use-cmake.kuzo in the project directory, building with its CMakeLists.txt (remove use-cmake.kuzo "
            "to build by conventions )\nCompiling \"widgets.v2\" for linux-cxx17\n");
  EXPECT_TRUE(fs::exists(p.root / "build/linux-cxx17/deps/widgets_2/proxy.cmake"));
  EXPECT_FALSE(fs::exists(p.root / "build/linux-cxx17/deps/widgets"));
}

TEST(DependencyBuild, without_its_cmakelists_the_dependency_is_scanned) {
  dependency_project p;
  isolated_home::write(p.dep_dir, ".kuzoignore", "*.tmp\n");  // a rule only libgit2 answers
  // CMake is asked for, but the dependency has no CMakeLists.txt, so the build falls back to
  // scanning.
  const auto output = p.build(true, {}, kuzo_test::runner_stop());
  EXPECT_THAT(output, HasSubstr("scanning dependency...\n"));
  EXPECT_THAT(output, testing::Not(HasSubstr("Found CMakelists.txt")));
  // The ignore engine's scratch repository lives in the dependency's own build directory.
  EXPECT_TRUE(fs::exists(p.dep_dir / "build/.kuzostore"));
}

// What dependencies are built with: the target's toolchain, the project's option files and the compilers they name.
TEST(DependencyBuildTools, ToolchainOptionFilesAndCompilersEachChangeTheirPart) {
  isolated_home home;
  kuzo_test::selected_environments environments;
  // Both variables are emptied so that the compiler set on the machine running the test cannot
  // take the place of the one in the toolchain file.
  kuzo_test::scoped_env no_cc{"CC", ""};
  kuzo_test::scoped_env no_cxx{"CXX", ""};
  const fs::path root = home.work() / "app";
  const fs::path toolchain = lacuret::determine_toolchain("linux-cxx17");
  isolated_home::write(toolchain.parent_path(), toolchain.filename().string(), "set(CMAKE_CXX_COMPILER g++)\n");
  fs::create_directories(root);
  // Evaluated afresh at each call, so every tools() below sees the option files and variables as
  // they are at that moment.
  const auto tools = [&] { return lacuret::dependency_build_tools("linux-cxx17", root); };

  const auto first = tools();
  EXPECT_THAT(first.compiler, testing::StartsWith("g++ /")) << "found on PATH";
  EXPECT_EQ(tools().toolchain, first.toolchain);
  EXPECT_EQ(tools().compiler, first.compiler);

  // An option file that names no compiler changes the toolchain text and leaves the compiler text
  // alone.
  isolated_home::write(root, ".kuzo/opts.linux-cxx17", "add_compile_options(-O1)\n");
  const auto with_options = tools();
  EXPECT_NE(with_options.toolchain, first.toolchain);
  EXPECT_EQ(with_options.compiler, first.compiler);

  isolated_home::write(root, ".kuzo/opts", "set(CMAKE_CXX_COMPILER \"/nowhere/c++\")\n");
  EXPECT_THAT(tools().compiler, HasSubstr("/nowhere/c++ (not found)"));
  // Spaces around the parenthesis, a tab before the value and quotes must all be accepted, and the
  // unset line must add no compiler of its own between the two.
  isolated_home::write(root, ".kuzo/opts", "set ( CMAKE_C_COMPILER\t/nowhere/cc )\nunset(CMAKE_CXX_COMPILER)\n"
                       "set(CMAKE_CXX_COMPILER \"/nowhere/c++\")\n");
  EXPECT_THAT(tools().compiler, HasSubstr("; /nowhere/cc (not found); /nowhere/c++ (not found)")) << "in order";

  // A CC that is not empty moves to the front of the compiler text, ahead of what the files name.
  kuzo_test::scoped_env cc{"CC", "gcc"};
  EXPECT_THAT(tools().compiler, testing::StartsWith("gcc /"));

  // What CMake reads from the environment at a first configure only, set or not.
  kuzo_test::scoped_env cxxflags{"CXXFLAGS", "-O3"};
  // A variable that is not set is listed by its bare name, one with a value as NAME=value, so
  // setting or removing it changes the text.
  kuzo_test::scoped_env ldflags{"LDFLAGS", std::nullopt};
  EXPECT_THAT(tools().environment, HasSubstr("CC=gcc\n"));
  EXPECT_THAT(tools().environment, HasSubstr("CXXFLAGS=-O3\n"));
  EXPECT_THAT(tools().environment, HasSubstr("\nLDFLAGS\n"));
  EXPECT_THAT(lacuret::configure_environment(tools()), HasSubstr("\ncompiler gcc /"));
}

