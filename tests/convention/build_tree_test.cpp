/*
 * Creates throwaway projects in an isolated home and checks the build directories and the text of
 * the generated proxy toolchain file. The setup and mk functions create directories, the get
 * functions resolve existing ones and throw otherwise, and create_proxy_toolchain writes
 * proxy.cmake and returns its path. Expected texts are assembled from one fixed block plus the
 * option files and definitions of each case. Many calls pass relative paths, so those tests first
 * enter the project directory. The last test has cmake itself read a proxy.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>

#include "convention/base/build_tree.hpp"
#include "distro/distro.hpp"
#include "qeb/file.hpp"
#include "tests/convention/isolated_home.hpp"

namespace {
namespace fs = std::filesystem;
using kuzo_test::isolated_home;
using kuzo_test::scoped_cwd;

// This part holds no paths or settings of the project. The tests compare whole files, so a change
// of a single character in the generated block has to be repeated here.
const std::string fixed_block_tail =
    "\n"
    "# Avoid BOOST autolinking on windows otherwise Hunter produced libs aren't found\n"
    "add_compile_definitions(BOOST_ALL_NO_LIB=1)\n"
    "\n"
    "set(CMAKE_EXPORT_COMPILE_COMMANDS ON CACHE INTERNAL \"\")\n"
    "set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)\n"
    "set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)\n"
    "set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)\n"
    "set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)\n"
    "\n"
    "# required in Boost 1.73.0 PackageConfig files\n"
    "cmake_policy(SET CMP0057 NEW)\n"
    "\n"
    "# required to take advantages of <PackageName>_Root variable\n"
    "set(CMAKE_POLICY_DEFAULT_CMP0074 NEW CACHE STRING \"\")\n"
    "set(CMAKE_FIND_USE_PACKAGE_ROOT_PATH TRUE CACHE BOOL \"\")\n";

// The arguments are pasted in unchanged, so a caller whose paths hold special characters must
// escape them first. The sysroot is inserted at position 0 to be searched before other roots,
// while the prefix is appended.
std::string fixed_block(const std::string& toolchain, const std::string& sysroot, const std::string& prefix) {
  return "# Include the toolchain file\n"
         "include( \"" + toolchain + "\")\n"
         "\n"
         "# Refine behaviour by giving CMAKE_FIND_ROOT_PATH priority to our sysroot\n"
         "list(INSERT CMAKE_FIND_ROOT_PATH 0 \"" + sysroot + "\" )\n"
         "list(APPEND CMAKE_PREFIX_PATH \"" + prefix + "\" )\n" + fixed_block_tail;
}

struct project_fixture {
  isolated_home home;
  // Members are initialized in the order of declaration, so home has to stay above project, which
  // is built from it.
  fs::path project = home.work() / "proj";
  project_fixture() { fs::create_directories(project); }
};

TEST(BuildTree, proxy_without_defines_or_options_is_the_fixed_block_and_an_empty_definition_list) {
  project_fixture f;
  scoped_cwd cwd(f.project);
  lacuret::setup_toplevel_project_sysroot(".", "linux-cxx17", {}, false);
  EXPECT_TRUE(fs::is_directory(f.project / "build/linux-cxx17/bin"));
  const auto sysroot = lacuret::get_sysroot_dir("linux-cxx17", ".", false);
  // The sysroot comes back as an absolute canonical path although the project was given as ".".
  EXPECT_EQ(sysroot, fs::canonical(f.project / "build/linux-cxx17/sysroot"));
  const auto proxy =
      lacuret::create_proxy_toolchain(".", "linux-cxx17", ".", {}, sysroot, false, fs::path("/env/linux-cxx17.cmake"));
  EXPECT_EQ(proxy, sysroot / "proxy.cmake");
  // Without definitions the command is still written, with a single blank between the parentheses.
  EXPECT_EQ(qeb::file::to_string(proxy.string()),
            fixed_block("/env/linux-cxx17.cmake", sysroot.string(), (sysroot / "lib/cmake").string()) +
                "add_compile_definitions( )");
}

TEST(BuildTree, proxy_includes_the_target_option_file_and_lists_the_defines) {
  project_fixture f;
  isolated_home::write(f.project, ".kuzo/opts.wasm-cxx17", "set(X 1)\n");
  // An option file for another target, which must not appear in the proxy for wasm-cxx17.
  isolated_home::write(f.project, ".kuzo/opts.linux-cxx17", "set(X 2)\n");
  scoped_cwd cwd(f.project);
  const auto proxy =
      lacuret::create_proxy_toolchain(".", "wasm-cxx17", ".", {"B", "A=1"}, "/s", false, fs::path("/t.cmake"));
  // The definitions come out sorted, whatever order they were given in: {"B", "A=1"} gives "A=1"
  // and then "B", each followed by a newline. "/s" and "/t.cmake" are not created by this test and
  // appear only as text.
  EXPECT_EQ(qeb::file::to_string(proxy.string()),
            fixed_block("/t.cmake", "/s", "/s/lib/cmake") + "include(\"" +
                fs::canonical(f.project / ".kuzo/opts.wasm-cxx17").string() +
                "\")\n"
                "add_compile_definitions( A=1\nB\n)");
}

TEST(BuildTree, every_option_file_in_order_even_a_directory_and_special_characters_escaped) {
  isolated_home home;
  const fs::path project = home.work() / "my \"dir\" $x\\y";
  fs::create_directories(project / ".qvvk/opts");  // a directory still counts
  isolated_home::write(project, ".kuzo/opts", "");
  isolated_home::write(project, ".qvvk/opts.linux-cxx17", "");
  isolated_home::write(project, ".kuzo/opts.linux-cxx17", "");
  // The generated paths are canonical, and the temporary directory may be reached through a
  // symbolic link, so the expected paths are resolved as well.
  const auto canonical_project = fs::canonical(project).string();
  std::string escaped;
  for (char c : canonical_project) {
    // Inside a quoted CMake string a bare quote would end the string, and a backslash or dollar
    // sign has a special meaning. The directory name therefore turns into my \"dir\" \$x\\y in the
    // file.
    if (c == '\\' || c == '"' || c == '$') escaped += '\\';
    escaped += c;
  }
  const auto proxy = lacuret::create_proxy_toolchain(project, "linux-cxx17", project, {}, project / "sys", false,
                                                     project / "tc.cmake");
  const std::string text = qeb::file::to_string(proxy.string());
  // General option files come before those of the target, and within each pair .qvvk comes before
  // .kuzo. CMake runs the includes in this order, so a later file can override what an earlier one
  // set.
  EXPECT_EQ(text, fixed_block(escaped + "/tc.cmake", escaped + "/sys", escaped + "/sys/lib/cmake") +
                      "include(\"" + escaped + "/.qvvk/opts\")\n" + "include(\"" + escaped + "/.kuzo/opts\")\n" +
                      "include(\"" + escaped + "/.qvvk/opts.linux-cxx17\")\n" + "include(\"" + escaped +
                      "/.kuzo/opts.linux-cxx17\")\n" + "add_compile_definitions( )");
}

TEST(BuildTree, remote_builds_and_dependencies_get_their_own_directories) {
  project_fixture f;
  scoped_cwd cwd(f.project);
  // The last argument selects a remote build, which puts "remote" between "build" and the target.
  lacuret::setup_toplevel_project_sysroot(".", "T", {}, true);
  EXPECT_TRUE(fs::is_directory("build/remote/T/bin"));
  const auto sysroot = lacuret::get_sysroot_dir("T", ".", true);
  EXPECT_EQ(sysroot, fs::canonical("build/remote/T/sysroot"));
  EXPECT_EQ(lacuret::create_proxy_toolchain(".", "T", ".", {}, sysroot, true, fs::path("/t.cmake")),
            sysroot / "proxy.cmake");

  // A dependency's build directory is named by the stem of its source directory.
  fs::create_directories("third/lib.next");
  // A dependency gets the proxy of the toplevel project as its toolchain, so its own proxy
  // includes that one. The stem of "lib.next" is "lib", which gives deps/lib.
  const auto dep_proxy = lacuret::create_proxy_toolchain("third/lib.next", "T", ".", {}, sysroot, true,
                                                         sysroot / "proxy.cmake");
  EXPECT_EQ(dep_proxy, fs::canonical("build/remote/T/deps/lib") / "proxy.cmake");
  EXPECT_TRUE(fs::exists(dep_proxy));
  // The trailing slash leaves the path without a file name, yet the directory is still named "a".
  // The source directory libs/a does not exist here, so only its path is used.
  lacuret::mk_build_dir("libs/a/", "T", ".", false);
  EXPECT_TRUE(fs::is_directory("build/T/deps/a"));
  EXPECT_EQ(lacuret::get_build_dir("libs/a/", "T", ".", false), fs::canonical("build/T/deps/a"));

  fs::create_directories("build/T/recipe");
  // The last argument chooses between the recipe directory in the build tree and the project's own
  // directory.
  EXPECT_EQ(lacuret::get_cmakelists_dir(".", "T", false, true), fs::canonical("build/T/recipe"));
  EXPECT_EQ(lacuret::get_cmakelists_dir(".", "T", false, false), fs::canonical(f.project));
  // Only build/T/recipe was created above; the remote tree has no recipe directory, so resolving
  // it throws.
  EXPECT_THROW(lacuret::get_cmakelists_dir(".", "T", true, true), fs::filesystem_error);

  EXPECT_THROW(lacuret::get_build_dir(".", "missing-target", false), fs::filesystem_error);
  EXPECT_THROW(lacuret::get_sysroot_dir("missing-target", ".", false), fs::filesystem_error);
}

TEST(BuildTree, proxy_is_rewritten_only_when_its_content_changes) {
  project_fixture f;
  scoped_cwd cwd(f.project);
  const auto proxy = lacuret::create_proxy_toolchain(".", "T", ".", {"A"}, "/s", false, fs::path("/t.cmake"));
  // Backdating the file by an hour makes a rewrite visible even if the file system stores coarse
  // times.
  const auto old_time = fs::file_time_type::clock::now() - std::chrono::hours(1);
  fs::last_write_time(proxy, old_time);
  lacuret::create_proxy_toolchain(".", "T", ".", {"A"}, "/s", false, fs::path("/t.cmake"));
  // An unchanged time shows that the same content was not written again, so tools that compare
  // file times see no change.
  EXPECT_EQ(fs::last_write_time(proxy), old_time);
  lacuret::create_proxy_toolchain(".", "T", ".", {"A", "B"}, "/s", false, fs::path("/t.cmake"));
  EXPECT_NE(fs::last_write_time(proxy), old_time);
  EXPECT_NE(qeb::file::to_string(proxy.string()).find("A\nB\n)"), std::string::npos);
}

TEST(BuildTree, toolchain_comes_from_the_environments_tool) {
  isolated_home home;
  kuzo_test::selected_environments environments;
  // The toolchain file is named after the target and lies in the directory of the selected
  // environment, inside the tool's home.
  EXPECT_EQ(lacuret::determine_toolchain("wasm-cxx17"),
            home.tool_home_dir() / "environments/0123456/wasm-cxx17.cmake");
}

TEST(BuildTree, cmake_configures_through_the_proxy_in_a_path_with_blanks) {
  isolated_home home;
  const fs::path project = home.work() / "my project";
  // NONE enables no language, so cmake needs no compiler and a toolchain file with a single
  // variable is enough. The project writes both variables to a file, which shows whether the proxy
  // included the toolchain and the option file.
  isolated_home::write(project, "CMakeLists.txt",
                       "cmake_minimum_required(VERSION 3.25)\nproject(p NONE)\n"
                       "file(WRITE \"${CMAKE_BINARY_DIR}/seen.txt\" \"${FROM_TOOLCHAIN} ${FROM_OPTS}\")\n");
  isolated_home::write(project, ".kuzo/opts", "set(FROM_OPTS opts-read)\n");
  const auto toolchain = isolated_home::write(project, "env dir/linux-cxx17.cmake", "set(FROM_TOOLCHAIN tc-read)\n");
  const auto proxy = lacuret::create_proxy_toolchain(project, "linux-cxx17", project, {"A=1"}, project / "sys root",
                                                     false, toolchain);
  const fs::path build = home.work() / "b";
  // The single quotes keep each path with blanks together as one shell word. The output goes to a
  // log that is shown only if configuring fails.
  const std::string command = "cmake -S '" + project.string() + "' -B '" + build.string() +
                              "' -DCMAKE_TOOLCHAIN_FILE='" + proxy.string() + "' > '" +
                              (home.work() / "cmake.log").string() + "' 2>&1";
  // Ends the test on failure, since seen.txt is written only while cmake configures.
  ASSERT_EQ(std::system(command.c_str()), 0) << qeb::file::to_string((home.work() / "cmake.log").string());
  EXPECT_EQ(qeb::file::to_string((build / "seen.txt").string()), "tc-read opts-read");
}
}  // namespace
