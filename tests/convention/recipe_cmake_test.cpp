/*
 * Generates the recipe of a small project and runs the real cmake, Ninja and ctest on it, so that
 * the text is proven to work and not only to look right. Project and install prefix have blanks in
 * their paths, which puts the quoting to the test. Configure, build, install and test build on one
 * another, and the first step that fails ends the test with its output.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "convention/recipe/project_recipe.hpp"
#include "tests/convention/isolated_home.hpp"
#include "tests/convention/recipe_fixture.hpp"

namespace {
namespace fs = std::filesystem;
using RecipeCMake = kuzo_test::Recipe;

std::string shell_quoted(const std::string& word) {
  std::string out = "'";
  // Within single quotes the shell takes everything literally except the quote itself. It has to
  // close the string, add an escaped quote and open the string again.
  for (char c : word) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// Runs a command with its output (both streams) collected; returns the exit status.
int run(const std::vector<std::string>& words, std::string& output) {
  std::string command;
  for (const auto& word : words) command += shell_quoted(word) + " ";
  // With /dev/null as input, a tool that asks a question meets the end of input instead of waiting
  // forever.
  command += "</dev/null 2>&1";
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return -1;
  std::array<char, 4096> buffer{};
  output.clear();
  // Reading to the end before pclose() keeps the child from blocking on a full pipe while it is
  // waited for.
  for (std::size_t n; (n = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0;) output.append(buffer.data(), n);
  const int status = ::pclose(pipe);
  // An exit status lies between 0 and 255, so -1 is free to mean that the command did not start or
  // died by a signal.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

fs::path package_dir() {
  // Without the variable the package directory is looked for below the working directory.
  const char* source = std::getenv("KUZO_SOURCE_DIR");
  return fs::path(source != nullptr ? source : ".") / "distro" / "package";
}

TEST_F(RecipeCMake, RenderedRecipeOfAProjectUnderABlankConfiguresBuildsInstallsAndTests) {
  kuzo_test::isolated_home home;
  const fs::path project = home.work() / "a b" / "calc";
  using kuzo_test::isolated_home;
  isolated_home::write(project, "src/calc.h", "#pragma once\nint add(int a, int b);\n");
  // The header in angle brackets is found only if "third party" becomes an include directory. The
  // test program's add(2, 3) gives twice(5) / 2 = 5, so it exits with 0.
  isolated_home::write(project, "src/calc.cpp",
                       "#include \"calc.h\"\n#include <vendored/twice.h>\n"
                       "int add(int a, int b) { return twice(a + b) / 2; }\n");
  isolated_home::write(project, "third party/vendored/twice.h",
                       "#pragma once\ninline int twice(int x) { return 2 * x; }\n");
  isolated_home::write(project, "main.cpp", "#include \"calc.h\"\nint main() { return add(1, -1); }\n");
  isolated_home::write(project, "test/check.cpp", "#include \"calc.h\"\nint main() { return add(2, 3) == 5 ? 0 : 1; }\n");
  isolated_home::write(project, "lib/use-cmake.kuzo", "");
  isolated_home::write(project, "lib/CMakeLists.txt", "add_library(extra STATIC extra.cpp)\n");
  isolated_home::write(project, "lib/extra.cpp", "int extra() { return 1; }\n");

  const fs::path canonical = fs::canonical(project);
  lacuret::project_layout_t layout;
  layout.org = "acme";
  layout.name = "calc";
  layout.sources = {"src", "third party"};
  layout.library_sources = {canonical / "src" / "calc.cpp"};
  layout.programs[canonical] = {{canonical / "main.cpp", {}, "calc", "main.cpp"}};
  layout.programs[canonical / "test"] = {{canonical / "test" / "check.cpp", {}, "check", "test/check.cpp"}};
  // This directory brings its own CMakeLists.txt, and libextra.a at the end shows that it was
  // built from that.
  layout.marker_dirs = {"lib"};
  lacuret::repo_deps deps;
  testing::internal::CaptureStdout();
  lacuret::generate_project_recipe(project, "linux-cxx17", false, layout, deps, {"lib", "/build"},
                                   package_dir() / "hunter");
  const std::string printed = testing::internal::GetCapturedStdout();
  EXPECT_NE(printed.find(" [ok] CMake build recipes inferred by convention in \"build/linux-cxx17/recipe\"\n"),
            std::string::npos)
      << printed;

  const fs::path recipe = project / "build" / "linux-cxx17" / "recipe";
  const fs::path bin = project / "build" / "linux-cxx17" / "bin";
  const fs::path prefix = home.work() / "pre fix";
  std::string output;
  ASSERT_EQ(run({"cmake", "-S", recipe.string(), "-B", bin.string(), "-G", "Ninja",
                 "-DCMAKE_MODULE_PATH=" + package_dir().string(),
                 "-DCMAKE_TOOLCHAIN_FILE=" + (package_dir() / "environments" / "linux-cxx17.cmake").string(),
                 "-DCMAKE_INSTALL_PREFIX=" + prefix.string()},
                output),
            0)
      << output;
  ASSERT_EQ(run({"cmake", "--build", bin.string(), "--parallel", "2"}, output), 0) << output;
  ASSERT_EQ(run({"cmake", "--install", bin.string()}, output), 0) << output;
  // Both headers land below include without the name of their source directory.
  EXPECT_TRUE(fs::exists(prefix / "lib" / "cmake" / "acme_calc" / "acme_calcConfig.cmake"));
  EXPECT_TRUE(fs::exists(prefix / "include" / "calc.h"));
  EXPECT_TRUE(fs::exists(prefix / "include" / "vendored" / "twice.h"));
  EXPECT_TRUE(fs::exists(prefix / "lib" / "libcalc.a"));
  ASSERT_EQ(run({"ctest", "--test-dir", bin.string(), "--output-on-failure"}, output), 0) << output;
  // Only the program under test is counted; main.cpp in the root gets no test.
  EXPECT_NE(output.find("100% tests passed, 0 tests failed out of 1"), std::string::npos) << output;
  EXPECT_TRUE(fs::exists(bin / "lib" / "libextra.a"));
}
}  // namespace
