/*
 * Infers the layout of a copied fixture project and checks the recipe it writes against stored
 * golden files. The project is copied under an isolated home, so the build directory never lands
 * in the source tree. Each recipe file is then read back, stripped of paths that differ between
 * machines, and compared as a whole string.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "convention/ignore/kuzoignore.hpp"
#include "convention/recipe/project_layout.hpp"
#include "distro/distro.hpp"
#include "tests/convention/isolated_home.hpp"
#include "tests/convention/recipe_fixture.hpp"

namespace {
namespace fs = std::filesystem;
using Recipe = kuzo_test::Recipe;

fs::path source_dir() {
  const char* source = std::getenv("KUZO_SOURCE_DIR");
  // Without the variable the fixtures are looked for under the current directory, so the test must
  // then start from the source root.
  return source != nullptr ? source : ".";
}

std::string replace_all(std::string text, const std::string& from, const std::string& to) {
  // The search goes on behind the inserted text, so a replacement that contains the needle is not
  // replaced again. The needle must not be empty: it would match at each position and the loop
  // would not end.
  for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

// The recipe of the layout fixture, file by file, against reviewed copies (machine paths replaced by markers).
TEST_F(Recipe, LayoutFixtureRendersItsReviewedRecipe) {
  kuzo_test::isolated_home home;
  kuzo_test::selected_environments tools;
  const fs::path root = home.work() / "proj";
  fs::copy(source_dir() / "tests/fixtures/layout", root, fs::copy_options::recursive);
  // Resolved only after the copy, since fs::canonical fails on a path that does not exist.
  const fs::path canonical = fs::canonical(root);
  std::vector<std::string> rules;
  const std::string target = "linux-cxx17";
  lacuret::kuzoignore_t ignore(canonical, rules, target);
  testing::internal::CaptureStdout();
  lacuret::infer_project_layout({.project = root, .target = target}, ignore);
  testing::internal::GetCapturedStdout();

  const fs::path recipe = root / "build" / target / "recipe";
  const fs::path golden = source_dir() / "tests/fixtures/layout_recipe";
  const std::string hunter = lacuret::distro::target_dir_from_tool("hunter");
  for (const std::string file : {"CMakeLists.txt", "cmake/modules/Config.cmake.in", "src/CMakeLists.txt",
                                 "tools/CMakeLists.txt", "test/CMakeLists.txt", "example/CMakeLists.txt",
                                 "web/CMakeLists.txt"}) {
    std::string text = qeb::file::to_string((recipe / file).string());
    text = replace_all(replace_all(text, hunter, "@HUNTER_ROOT@"), canonical.string(), "@PROJECT@");
    EXPECT_EQ(text, qeb::file::to_string((golden / (file + ".golden")).string())) << file;
  }
  // These two are checked for presence only, not for content.
  EXPECT_TRUE(fs::exists(recipe / "web" / "index.html.cpp"));
  EXPECT_TRUE(fs::exists(recipe / "web" / "shell-index.html"));
}
}  // namespace
