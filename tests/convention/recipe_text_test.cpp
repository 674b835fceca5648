/*
 * Covers the text side of recipe making: escaping paths for CMake, refusing names that no escaping
 * can carry, listing sources relative to the recipe directory, and loading and rendering
 * templates. The path tests compare literal strings, or take fs::relative as the reference where
 * links are involved. The template tests also capture standard output, because part of what they
 * check is a message to the user.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "convention/base/cmake_text.hpp"
#include "convention/recipe/template_files.hpp"
#include "qeb/file.hpp"
#include "qeb/input_error.hpp"
#include "tests/convention/recipe_fixture.hpp"
#include "tests/support/temp_dir.hpp"
#include "third/mustache/mstch.hpp"

namespace {
namespace fs = std::filesystem;
using Recipe = kuzo_test::Recipe;

TEST_F(Recipe, QuotesOnlyPathsThatCMakeWouldSplitOrExpand) {
  // Quotes appear only when a character calls for them. Inside the quotes a semicolon, a quote, a
  // dollar and a backslash also get a backslash, while blanks, tabs, brackets and the hash need
  // the quotes alone. The last row shows that characters special to HTML pass through untouched.
  const std::vector<std::pair<std::string, std::string>> cases{
      {"../../../src/a.cpp", "../../../src/a.cpp"},
      {"src/my file.cpp", "\"src/my file.cpp\""},
      {"a\tb", "\"a\tb\""},
      {"a;b", "\"a\\;b\""},
      {"say\"hi\".cpp", "\"say\\\"hi\\\".cpp\""},
      {"(x)", "\"(x)\""},
      {"#x", "\"#x\""},
      {"$HOME/x", "\"\\$HOME/x\""},
      {"back\\slash", "\"back\\\\slash\""},
      {"<b>&.cpp", "<b>&.cpp"},
  };
  for (const auto& [path, argument] : cases) EXPECT_EQ(lacuret::cmake_path_argument(path), argument) << path;
  // This one escapes without adding quotes and leaves the blank as it is, so the result belongs
  // inside quotes that the caller writes.
  EXPECT_EQ(lacuret::cmake_escape("/opt/a b/$x;\"\\"), "/opt/a b/\\$x\\;\\\"\\\\");
  // Inside a generator expression, every character that would end or split the argument gets a backslash.
  EXPECT_EQ(lacuret::cmake_unquoted_escape("../third party/(x)#$y;\"\\\tz"),
            "../third\\ party/\\(x\\)\\#\\$y\\;\\\"\\\\\\tz");
  EXPECT_EQ(lacuret::cmake_unquoted_escape("../../../include"), "../../../include");
}

// Names CMake would split or expand in a source path whatever the quoting are left out of recipes; the rest
// are carried, escaped.
TEST(RecipeNames, OnlyNamesARecipeCanCarryAreTaken) {
  // A dollar sign alone is fine, but one that opens a variable reference, with or without ENV or
  // CACHE, or a generator expression is refused. Backslashes and line breaks are refused as well,
  // and the last row shows that a directory's name counts like the file's.
  const std::vector<std::pair<std::string, bool>> rows = {
      {"plain.cpp", true},        {"bl ank.cpp", true},      {"semi;colon.cpp", true}, {"quo\"te.cpp", true},
      {"apo'strophe.cpp", true},  {"dol$lar.cpp", true},     {"$.cpp", true},          {"a$_b.cpp", true},
      {"at@x@.cpp", true},        {"new\nline.cpp", false},  {"car\rret.cpp", false},  {"back\\slash.cpp", false},
      {"dol${x}lar.cpp", false},  {"e$ENV{HOME}.cpp", false}, {"c$CACHE{x}.cpp", false}, {"x$<1:y>.cpp", false},
      {"dir\n/a.cpp", false},
  };
  for (const auto& [name, carried] : rows) EXPECT_EQ(lacuret::cmake_can_carry_name(name), carried) << name;
  // Each line break turns into a visible backslash and letter, so a name put into a message stays
  // on one line.
  EXPECT_EQ(lacuret::printable_name("a\nb\rc"), "a\\nb\\rc");
}

TEST_F(Recipe, ListsLibrarySourcesRelativeToTheRecipeDirectory) {
  kuzo_test::temp_dir dir;
  const fs::path project = dir.path() / "calc";
  const fs::path recipe = project / "build" / "linux-cxx17" / "recipe";
  fs::create_directories(recipe);
  // The sources are not created, so listing must work for files that do not exist. Three steps up
  // leave recipe, linux-cxx17 and build, which gives ../../../src/a.cpp.
  const std::set<fs::path> sources{project / "src" / "b.cpp", project / "src" / "a.cpp"};
  EXPECT_EQ(lacuret::spaced_filelist(lacuret::relativise_paths(sources, recipe)),
            "../../../src/a.cpp ../../../src/b.cpp ");
  const lacuret::path_set texts(sources.begin(), sources.end());
  EXPECT_EQ(lacuret::spaced_filelist(lacuret::relativise_paths(texts, recipe)),
            "../../../src/a.cpp ../../../src/b.cpp ");
  // Each item is followed by a blank, the last one too, so an empty list gives an empty string and
  // not a lone blank.
  EXPECT_EQ(lacuret::spaced_filelist(std::set<fs::path>{}), "");
  EXPECT_EQ(lacuret::spaced_filelist(lacuret::path_set{}), "");
  EXPECT_EQ(lacuret::spaced_filelist(std::set<fs::path>{"src/my file.cpp"}), "\"src/my file.cpp\" ");
  EXPECT_EQ(lacuret::spaced_filelist(lacuret::path_set{"src/my file.cpp"}), "\"src/my file.cpp\" ");
}

// Directories are resolved once per list: every kind of path must still come out as fs::relative gives it.
TEST_F(Recipe, RelativeSourcesResolveLinksLikeTheFileSystem) {
  kuzo_test::temp_dir dir;
  // The base is resolved up front, so the links met below are only those the test makes itself.
  const fs::path project = fs::canonical(dir.path()) / "calc";
  const fs::path recipe = project / "build" / "linux-cxx17" / "recipe";
  fs::create_directories(recipe);
  fs::create_directories(project / "src");
  fs::create_directories(dir.path() / "elsewhere");
  qeb::file::from_string((project / "src" / "a.cpp").string(), "");
  qeb::file::from_string((dir.path() / "elsewhere" / "b.cpp").string(), "");
  fs::create_symlink(dir.path() / "elsewhere" / "b.cpp", project / "src" / "linked.cpp");
  fs::create_directory_symlink(dir.path() / "elsewhere", project / "src" / "linked_dir");
  // The target is never created, so this link exists while what it leads to does not.
  fs::create_symlink(project / "nowhere.cpp", project / "src" / "dangling.cpp");
  // Files in the base itself, in its parents and beside it, where a name meets the base's own elements.
  fs::create_directories(project / "build" / "linux-cxx17" / "other");
  for (const auto& file : {recipe / "in_recipe.cpp", project / "build" / "top.cpp",
                           project / "build" / "linux-cxx17" / "other" / "c.cpp"})
    qeb::file::from_string(file.string(), "");
  const std::set<fs::path> sources{project / "src" / "a.cpp",
                                   project.string() + "/src//a.cpp",
                                   recipe / "in_recipe.cpp",
                                   project / "build" / "top.cpp",
                                   project / "build" / "linux-cxx17" / "other" / "c.cpp",
                                   project / "build" / "linux-cxx17",
                                   recipe,
                                   project / "src" / "linked.cpp",
                                   project / "src" / "linked_dir" / "b.cpp",
                                   project / "src" / "dangling.cpp",
                                   project / "src" / "missing.cpp",
                                   project / "src" / ".." / "src" / "a.cpp",
                                   project / "src" / ".",
                                   project / "src" / "linked_dir" / "..",
                                   "relative/x.cpp"};
  std::set<fs::path> expected;
  // The reference asks the file system for each path separately. Different spellings of one file
  // fall together in the set: linked.cpp and linked_dir/b.cpp both lead to elsewhere/b.cpp.
  for (const auto& source : sources) expected.insert(fs::relative(source, recipe));
  EXPECT_EQ(lacuret::relativise_paths(sources, recipe), expected);
  // The same from the paths as text, in the same order.
  const lacuret::path_set texts(sources.begin(), sources.end());
  const lacuret::path_set relative = lacuret::relativise_paths(texts, recipe);
  // Compared as vectors to check the order too. Paths sort element by element, plain text by
  // character: a/b comes before a-b as a path, but after it as text, because '-' is smaller than
  // '/'.
  EXPECT_EQ(std::vector<std::string>(relative.begin(), relative.end()),
            std::vector<std::string>(expected.begin(), expected.end()));
}

TEST_F(Recipe, UsesAnOverrideTemplateOnlyWhenItExists) {
  kuzo_test::temp_dir dir;
  std::string text = "default";
  // With no file at the path the text passed in stays as it was, so callers hand over the default
  // and get back whichever applies.
  lacuret::use_template_if_exists(dir.path() / "CMakeLists.txt.tpl", text);
  EXPECT_EQ(text, "default");

  qeb::file::from_string((dir.path() / "CMakeLists.txt.tpl").string(), "mine {{org}}");
  testing::internal::CaptureStdout();
  lacuret::use_template_if_exists(dir.path() / "CMakeLists.txt.tpl", text);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(text, "mine {{org}}");
  EXPECT_NE(out.find(" Your \"" + (dir.path() / "CMakeLists.txt.tpl").string() +
                     "\" template is used, remove it if you want default behaviour.\n"),
            std::string::npos);

  // A directory at the template's path exists but cannot be read as a file. That must end in an
  // error and not in a silent return to the default.
  fs::create_directories(dir.path() / "cmake" / "modules" / "Config.cmake.in.tpl");
  testing::internal::CaptureStdout();
  EXPECT_THROW(lacuret::use_template_if_exists(dir.path() / "cmake" / "modules" / "Config.cmake.in.tpl", text),
               std::runtime_error);
  testing::internal::GetCapturedStdout();
}

TEST_F(Recipe, ReportsASectionThatATemplateLeavesOpen) {
  // The escape function is global to mstch. The identity function turns off its HTML escaping,
  // which would alter quotes and angle brackets in CMake code.
  mstch::config::escape = [](const std::string& s) { return s; };
  testing::internal::CaptureStdout();
  // The section opens as deps but the closing tag says dep, so it never ends. What stands before
  // the opening tag is kept, and the rest, install() included, is lost, which is why the message
  // must name both the template and the section.
  const std::string text =
      lacuret::render_recipe_template("a\n{{#deps}}\nx\n{{/dep}}\ninstall()\n", mstch::map{{"deps", mstch::array{mstch::map{}}}}, "my.tpl");
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(text, "a\n");
  EXPECT_NE(out.find(" [err] The template \"my.tpl\" leaves the section deps open; the text after it was dropped\n"),
            std::string::npos);

  testing::internal::CaptureStdout();
  // A non-empty string counts as true, so the section renders once. A template that closes its
  // sections prints nothing.
  EXPECT_EQ(lacuret::render_recipe_template("{{#a}}<{{/a}}>", mstch::map{{"a", "1"}}, "ok.tpl"), "<>");
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

TEST_F(Recipe, ATemplateTheRendererRefusesEndsInOneLineNamingIt) {
  try {
    // The tag that sets delimiters names none here. The renderer's own error must come back as an
    // input_error with the template's name in front; an exception of another type would pass the
    // handler and fail the test.
    lacuret::render_recipe_template("a {{=}} b", mstch::map{}, "my.tpl");
    ADD_FAILURE() << "accepted";
  } catch (const qeb::input_error& e) {
    EXPECT_STREQ(e.what(), "Error in the template \"my.tpl\": Invalid set delimiter tag: {{=}}");
  }
}
}  // namespace
