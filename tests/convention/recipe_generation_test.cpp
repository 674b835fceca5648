/*
 * Tests the text of generated CMake recipes: the top file, the files of program directories, the
 * names given to targets, web pages, and templates a project brings along. Most tests change the
 * fields of a project_fixture, call generate_top() for what is printed and read the file back with
 * top(). Expected source paths are relative to the directory of the recipe file, so the number of
 * ../ follows from its depth. Standard output can be captured only once at a time, so each capture
 * has to end before the next generation starts one.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "convention/recipe/cmake_templates.hpp"
#include "convention/recipe/cmakelists_generation.hpp"
#include "convention/recipe/program_rows.hpp"
#include "convention/recipe/project_recipe.hpp"
#include "convention/recipe/template_files.hpp"
#include "qeb/file.hpp"
#include "tests/convention/isolated_home.hpp"
#include "tests/convention/recipe_fixture.hpp"
#include "third/mustache/mstch.hpp"

namespace {
namespace fs = std::filesystem;
using Recipe = kuzo_test::Recipe;

lacuret::executable_t program(const fs::path& main_file, const std::string& name,
                              std::set<fs::path> sources = {}) {
  return {main_file, std::move(sources), name, main_file.filename().string()};
}

std::string read(const fs::path& file) { return qeb::file::to_string(file.string()); }

// A project under a directory whose name holds a blank, with its recipe directory three levels down.
struct project_fixture {
  // The paths below are computed from home, and members are initialized in the order of their
  // declaration, so home has to stay first. It is also destroyed last.
  kuzo_test::isolated_home home;
  fs::path project = home.work() / "a b" / "calc";
  fs::path recipe = project / "build" / "linux-cxx17" / "recipe";
  fs::path hunter = home.work() / "hunter root";
  lacuret::repo_deps deps;
  lacuret::path_set library_sources{project / "src" / "a.cpp", project / "src" / "my file.cpp"};
  // The first program has the name of the library and the second one is called test, a name CMake
  // keeps for itself. Both need another target name, while other can keep its own.
  std::vector<lacuret::executable_t> root_programs{program(project / "main.cpp", "calc"),
                                                   program(project / "test.cpp", "test"),
                                                   program(project / "other.cpp", "other")};
  lacuret::programs_by_dir_t programs_by_dir{
      {project / "tools", {program(project / "tools" / "gen.cpp", "gen")}},
      {project / "unit" / "x", {program(project / "unit" / "x" / "test.cpp", "test")}}};
  std::set<fs::path> marker_dirs{"third/lib"};

  // Only directories are made here. The source files named above are not written, because the top
  // file needs just their paths.
  project_fixture() {
    fs::create_directories(project / "src");
    fs::create_directories(recipe);
  }

  // The library sources are an argument so that a test can pass an empty set. Everything else is
  // taken from the fields at the time of the call, so changes made to them before it take effect.
  std::string generate_top(const lacuret::path_set& libs) {
    testing::internal::CaptureStdout();
    lacuret::generate_top_cmakelists({.recipe_dir = recipe,
                                      .project = project,
                                      .org = "acme",
                                      .name = "calc",
                                      .sources = {"src"},
                                      .ignored_dirs = {"third/lib", "/build"},
                                      .library_sources = libs,
                                      .deps = deps,
                                      .root_programs = root_programs,
                                      .programs_by_dir = programs_by_dir,
                                      .marker_dirs = marker_dirs,
                                      .hunter_dir = hunter});
    return testing::internal::GetCapturedStdout();
  }
  std::string top() const { return read(recipe / "CMakeLists.txt"); }
};

void expect_contains(const std::string& text, const std::string& part) {
  EXPECT_NE(text.find(part), std::string::npos) << "missing: " << part;
}

TEST_F(Recipe, TopFileBuildsTheLibraryProgramsSubdirectoriesAndMarkerDirectories) {
  project_fixture f;
  const std::string out = f.generate_top(f.library_sources);
  const std::string top = f.top();
  // A search backwards from position 0 can match only at the start, so this asks whether the text
  // begins with the banner.
  EXPECT_EQ(top.rfind(lacuret::top_banner, 0), 0u);
  // The recipe lies three levels below the project, so src/a.cpp becomes ../../../src/a.cpp, and
  // only the path with a blank is quoted. The target for main.cpp is renamed to top-calc, yet its
  // output is named after the file. The marker directory lies outside the recipe's tree, and for
  // such a directory CMake demands a binary directory as second argument, here third/lib.
  const std::vector<std::string> parts{
      "set(HUNTER_ROOT \"" + f.hunter.string() + "\")\n",
      "project(acme_calc VERSION \"0.0.1\")\n",
      "add_library(calc  ../../../src/a.cpp \"../../../src/my file.cpp\" )\n",
      "target_include_directories(calc BEFORE PUBLIC \n  $<BUILD_INTERFACE:${CMAKE_CURRENT_LIST_DIR}/../../../src> \n",
      "  add_executable(top-calc ../../../main.cpp )\n  set_target_properties(top-calc PROPERTIES OUTPUT_NAME main)\n",
      "  add_executable(top-test ../../../test.cpp )\n",
      "  add_executable(other ../../../other.cpp )\n",
      "  add_subdirectory(tools)\n  add_subdirectory(unit/x)\n",
      "  add_subdirectory(\"" + (f.project / "third" / "lib").string() + "\" third/lib)\n",
      "    DIRECTORY ../../../src/\n",
      // The section's closing line is standalone, so later rows start right after the previous one.
      "     PATTERN \"third/lib/*\" EXCLUDE \n PATTERN \"/build/*\" EXCLUDE \n)\n",
  };
  for (const auto& part : parts) expect_contains(top, part);
  EXPECT_EQ(read(f.recipe / "cmake" / "modules" / "Config.cmake.in"), lacuret::config_cmake_in_tpl);
  // Only the programs of the root are printed here, in their given order; those of tools and
  // unit/x are not.
  EXPECT_EQ(out, "e . " + (f.project / "main.cpp").string() + "\ne . " + (f.project / "test.cpp").string() +
                     "\ne . " + (f.project / "other.cpp").string() + "\n");
}

TEST_F(Recipe, TopFileWithoutLibrarySourcesDeclaresAnInterfaceLibrary) {
  project_fixture f;
  // With nothing to compile, the library has to be an INTERFACE one. CMake then accepts only
  // INTERFACE for its include directories and links, so the keyword must change in all three
  // commands.
  f.generate_top({});
  const std::string top = f.top();
  expect_contains(top, "add_library(calc INTERFACE )\n");
  expect_contains(top, "target_include_directories(calc BEFORE INTERFACE \n");
  expect_contains(top, "target_link_libraries(calc INTERFACE \n");
}

TEST_F(Recipe, TopFileFindsAndLinksDependenciesWithTheirTextUnchanged) {
  project_fixture f;
  lacuret::dep widgets;
  // The slash of the uri becomes an underscore in the package name, and the part after it names
  // the target: acme_widgets::widgets.
  widgets.uri = "acme/widgets";
  f.deps.deps.emplace(widgets.uri, widgets);
  // HTML escaping would turn these characters into entities, so the name shows whether the text
  // passes unchanged. The component with a plus is linked, without the plus, but not asked for in
  // find_package.
  f.deps.platform_deps["Q\"<&>"] = {{"system", "+headers"}, "", false};
  f.generate_top({});
  const std::string top = f.top();
  expect_contains(top, "  hunter_add_package(Q\"<&> COMPONENTS system )\n");
  expect_contains(top, "  find_package(Q\"<&> CONFIG REQUIRED system )\n");
  expect_contains(top, "  find_package(acme_widgets CONFIG REQUIRED)\n");
  expect_contains(top, "    Q\"<&>::system Q\"<&>::headers \n");
  expect_contains(top, "    acme_widgets::widgets\n");
}

TEST_F(Recipe, SubdirectoryFilesAddOneTestPerProgramInTestDirectories) {
  project_fixture f;
  const fs::path dir = f.project / "unit" / "x";
  const auto test_program = program(dir / "test.cpp", "test", {dir / "helper b.cpp"});
  // Both rounds use the same directory and program, so only the flag can decide whether add_test
  // appears. The second round also has to replace the file of the first.
  for (const bool is_test : {true, false}) {
    const fs::path recipe_subdir = f.recipe / "unit" / "x";
    fs::create_directories(recipe_subdir);
    testing::internal::CaptureStdout();
    lacuret::generate_subdir_cmakelists(recipe_subdir, dir, "unit/x", "acme", "calc", {test_program}, is_test);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "e . " + (dir / "test.cpp").string() + "\n");
    const std::string text = read(recipe_subdir / "CMakeLists.txt");
    EXPECT_EQ(text.rfind(lacuret::subdir_banner, 0), 0u);
    // The file lies in build/linux-cxx17/recipe/unit/x, five levels below the project. The target
    // name is made of the directory with dashes for slashes and the program's name.
    expect_contains(text, "  add_executable(unit-x-test ../../../../../unit/x/test.cpp \"../../../../../unit/x/helper b.cpp\" )\n");
    expect_contains(text, "  target_link_libraries(unit-x-test acme_calc::calc)\n");
    EXPECT_EQ(text.find("add_test(NAME unit-x-test COMMAND $<TARGET_FILE:unit-x-test>)") != std::string::npos, is_test);
  }
}

// CMake refuses targets named like its own (and a file of such a name where Ninja has one); blanks must not
// split the output name.
TEST_F(Recipe, ProgramsNamedLikeCMakeTargetsOrWithBlanksGetNamesCMakeTakes) {
  struct row_case {
    fs::path relative_dir;
    std::string file, name, expected;
  };
  // The expected text is the target name, then the output name. The name calc clashes only with
  // the library's target, so its output stays calc, while for help and all the output is renamed
  // too. In a subdirectory the prefix is its path, with dashes for slashes and underscores for
  // blanks: "my tools/sub" gives my_tools-sub.
  const row_case cases[] = {
      {"", "gen.cpp", "gen", "gen|gen"},
      {"", "calc.cpp", "calc", "top-calc|calc"},
      {"", "help.cpp", "help", "top-help|top-help"},
      {"", "all.cpp", "all", "top-all|top-all"},
      {"", "package.cpp", "package", "top-package|package"},
      {"", "my test.cpp", "my_test", "my_test|\"my test\""},
      {"my tools/sub", "test.cpp", "test", "my_tools-sub-test|my_tools-sub-test"},
      {"my tools/sub", "install.cpp", "install", "my_tools-sub-install|my_tools-sub-install"},
  };
  for (const auto& c : cases) {
    // An empty relative directory adds nothing to the path, so the first row's file is /p/gen.cpp.
    // None of these files exist; the names come from the paths alone.
    const auto rows = lacuret::paths_to_executable_tpl("/p/build/t/recipe", "/p", c.relative_dir,
                                                       {program(fs::path("/p") / c.relative_dir / c.file, c.name)},
                                                       "calc");
    // The output name may hold quotes. Triple braces keep them, whereas double braces would escape
    // them, because the test starts without an escape function set.
    EXPECT_EQ(mstch::render("{{#rows}}{{cmake_target_name}}|{{{output_name}}}{{/rows}}", mstch::map{{"rows", rows}}),
              c.expected)
        << c.relative_dir << " " << c.file;
  }
}

TEST_F(Recipe, PrintsEveryProgramAndEveryPageAgain) {
  // The comparison of the extension is case-sensitive: b.HTML is an ordinary program and
  // index.html is the only page. The page is printed once in the pass over all programs and again
  // after it.
  std::vector<lacuret::executable_t> all{program("/p/a.cpp", "a"), program("/p/index.html", "index"),
                                         program("/p/b.HTML", "b")};
  std::vector<lacuret::executable_t> plain;
  std::vector<lacuret::executable_t> pages;
  testing::internal::CaptureStdout();
  lacuret::filter_executables(all, plain, pages);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "e . /p/a.cpp\ne . /p/index.html\ne . /p/b.HTML\ne . /p/index.html\n");
  ASSERT_EQ(plain.size(), 2u);
  EXPECT_EQ(plain[1].name, "b");
  ASSERT_EQ(pages.size(), 1u);
  EXPECT_EQ(pages[0].name, "index");
}

TEST_F(Recipe, ProjectTemplatesReplaceTheDefaults) {
  project_fixture f;
  // The quotes and angle brackets stand in the template's own text and must stay as they are; only
  // the tags are replaced. The banner comes first even with a project's own template.
  kuzo_test::isolated_home::write(f.project, "CMakeLists.txt.tpl", "mine {{org}} \"<{{project}}>\"\n");
  kuzo_test::isolated_home::write(f.project, "cmake/modules/Config.cmake.in.tpl", "cfg {{org}} @PACKAGE_INIT@\n");
  const std::string out = f.generate_top({});
  EXPECT_EQ(f.top(), lacuret::top_banner + "mine acme \"<calc>\"\n");
  // This template is copied and not rendered, so {{org}} survives. @PACKAGE_INIT@ is a placeholder
  // for CMake, which fills it in later.
  EXPECT_EQ(read(f.recipe / "cmake" / "modules" / "Config.cmake.in"), "cfg {{org}} @PACKAGE_INIT@\n");
  const std::string used = " template is used, remove it if you want default behaviour.\n";
  const auto first = out.find(" Your \"" + (f.project / "CMakeLists.txt.tpl").string() + "\"" + used);
  const auto second = out.find(" Your \"" + (f.project / "cmake" / "modules" / "Config.cmake.in.tpl").string() + "\"" + used);
  EXPECT_NE(first, std::string::npos);
  EXPECT_NE(second, std::string::npos);
  // The notice comes before the list of programs.
  EXPECT_LT(first, out.find("e . "));
}

TEST_F(Recipe, EditableCopyAsTheProjectTemplateRendersTheDefaultAfterItsHeader) {
  project_fixture f;
  f.generate_top(f.library_sources);
  // The banner is cut off here because it will stand before the header, not directly before this
  // text, once the copy is in use.
  const std::string by_default = f.top().substr(lacuret::top_banner.size());
  {
    // The call takes no path and works in the current directory, which has to be the project for
    // the next generation to find the template.
    kuzo_test::scoped_cwd in(f.project);
    testing::internal::CaptureStdout();
    lacuret::generate_cmakelists_tpl();
    // The text is not needed, but the capture has to end before generate_top() starts its own.
    testing::internal::GetCapturedStdout();
  }
  f.generate_top(f.library_sources);
  const std::string top = f.top();
  // An assertion, because the lengths subtracted below would wrap around if the file were shorter
  // than its two known parts. Equal length would mean that there is no header.
  ASSERT_GT(top.size(), lacuret::top_banner.size() + by_default.size());
  EXPECT_EQ(top.rfind(lacuret::top_banner, 0), 0u);
  EXPECT_EQ(top.substr(top.size() - by_default.size()), by_default);
  // Between the banner and the default text: the header, filled in, all CMake comments.
  const std::string header = top.substr(lacuret::top_banner.size(), top.size() - lacuret::top_banner.size() - by_default.size());
  EXPECT_EQ(header.rfind("\n# This is an #lacuret <> template !\n", 0), 0u);
  // The header begins with an empty line, which is skipped. Each line after it must start with a
  // #, or CMake would run part of the explanation as code.
  std::istringstream lines(header.substr(1));
  for (std::string line; std::getline(lines, line);) EXPECT_EQ(line.rfind('#', 0), 0u) << line;
  expect_contains(header, "\n# * acme : github organization name\n");
  expect_contains(header, "\n# * ../../../src/a.cpp \"../../../src/my file.cpp\"  : space separated list");
  expect_contains(header, "\n#   -  : same as above but with a guaranteed end slash.\n");
}

TEST_F(Recipe, ReportsAProjectTemplateThatLeavesASectionOpenAndStillWritesIt) {
  project_fixture f;
  const fs::path tpl = f.project / "CMakeLists.txt.tpl";
  // The section opens as subdirs but the closing tag says subdir, so it stays open to the end. The
  // line before it is kept, and x and install() are lost with it.
  kuzo_test::isolated_home::write(f.project, "CMakeLists.txt.tpl", "a {{project}}\n{{#subdirs}}\nx\n{{/subdir}}\ninstall()\n");
  const std::string out = f.generate_top({});
  EXPECT_EQ(f.top(), lacuret::top_banner + "a calc\n");
  // The message names the section that was opened, not the closing tag that failed to match.
  expect_contains(out, " [err] The template \"" + tpl.string() +
                           "\" leaves the section subdirs open; the text after it was dropped\n");
}

TEST_F(Recipe, LeavesUnchangedRecipeFilesUntouched) {
  project_fixture f;
  const fs::path subdir = f.recipe / "tools";
  // Writes the files of both kinds, one program directory and the top level, so that one call
  // covers all three files checked below.
  auto generate = [&] {
    testing::internal::CaptureStdout();
    lacuret::generate_subdir_cmakelists(subdir, f.project / "tools", "tools", "acme", "calc",
                                        f.programs_by_dir.begin()->second, false);
    testing::internal::GetCapturedStdout();
    f.generate_top(f.library_sources);
  };
  fs::create_directories(subdir);
  generate();
  const std::vector<fs::path> files{f.recipe / "CMakeLists.txt", f.recipe / "cmake" / "modules" / "Config.cmake.in",
                                    subdir / "CMakeLists.txt"};
  // The times are set back by a day so that a rewrite shows even where time stamps are coarse and
  // two quick writes could get the same one.
  const auto long_ago = fs::file_time_type::clock::now() - std::chrono::hours(24);
  for (const auto& file : files) fs::last_write_time(file, long_ago);
  // The same input again must leave the files alone. A newer CMakeLists.txt would make Ninja run
  // CMake again before it builds.
  generate();
  for (const auto& file : files) EXPECT_EQ(fs::last_write_time(file), long_ago) << file;
  // The new source appears in the top file only, so that one is written again while the package
  // configuration keeps its old time. The path is enough; c.cpp is not created.
  f.library_sources.insert(f.project / "src" / "c.cpp");
  generate();
  EXPECT_NE(fs::last_write_time(files[0]), long_ago);
  EXPECT_EQ(fs::last_write_time(files[1]), long_ago);
}
}  // namespace

namespace {
TEST_F(Recipe, ProjectRecipeHasOneFilePerProgramDirectoryAndTestsOnlyInTestDirectories) {
  kuzo_test::isolated_home home;
  const fs::path project = home.work() / "calc";
  for (const char* dir : {"src/test", "test/unit", "examples"}) fs::create_directories(project / dir);
  const fs::path canonical = fs::canonical(project);
  lacuret::project_layout_t layout;
  layout.org = "acme";
  layout.name = "calc";
  layout.sources = {"src"};
  layout.programs[canonical] = {program(canonical / "main.cpp", "calc")};
  // Three directories that differ only in where they lie, each with a program of the same name, so
  // differences in the output come from the location.
  for (const char* dir : {"src/test", "test/unit", "examples"})
    layout.programs[canonical / dir] = {program(canonical / dir / "p.cpp", "p")};
  lacuret::repo_deps deps;
  testing::internal::CaptureStdout();
  // The true puts the recipe below build/remote, one level deeper than a recipe directly below
  // build.
  lacuret::generate_project_recipe(project, "wasm-cxx17", true, layout, deps, {}, home.work() / "hunter");
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find(" [ok] CMake build recipes inferred by convention in \"build/remote/wasm-cxx17/recipe\"\n"),
            std::string::npos)
      << out;
  const fs::path recipe = project / "build" / "remote" / "wasm-cxx17" / "recipe";
  const std::string top = read(recipe / "CMakeLists.txt");
  // From build/remote/wasm-cxx17/recipe it is four levels up to the project.
  expect_contains(top, "  add_executable(top-calc ../../../../main.cpp )\n");
  // The subdirectories come sorted by path, not in the order in which they were added to the
  // layout.
  expect_contains(top, "  add_subdirectory(examples)\n  add_subdirectory(src/test)\n  add_subdirectory(test/unit)\n");
  // A directory called test inside the sources does not make its programs tests, while test/unit
  // and examples do.
  for (const auto& [dir, is_test] : std::vector<std::pair<std::string, bool>>{
           {"src/test", false}, {"test/unit", true}, {"examples", true}}) {
    const std::string text = read(recipe / dir / "CMakeLists.txt");
    // The files lie deeper than the top file by the length of their directory: five levels up for
    // examples, six for the other two.
    const std::string up = dir == "examples" ? "../../../../../" : "../../../../../../";
    expect_contains(text, "  add_executable(p " + up + dir + "/p.cpp )\n");
    EXPECT_EQ(text.find("add_test(NAME p ") != std::string::npos, is_test) << dir;
  }
}
}  // namespace

namespace {
TEST_F(Recipe, PagesKeepTheirProgramNameWhereOrdinaryProgramsAreRenamed) {
  // This test calls the row functions directly, without the generators that would set the escape
  // function. With the identity in place, double braces give the paths unchanged, and TearDown
  // removes it again.
  mstch::config::escape = [](const std::string& text) { return text; };
  kuzo_test::isolated_home home;
  const fs::path project = home.work() / "calc";
  const fs::path recipe_web = project / "build" / "linux-cxx17" / "recipe" / "web";
  fs::create_directories(recipe_web);
  const std::string page = "<html><body><script type=\"text/c++\">int main() { return 0; }</script></body></html>\n";
  for (const char* name : {"test.html", "calc.html"}) kuzo_test::isolated_home::write(project, std::string("web/") + name, page);
  // Only the first page gets an additional source, so the two rows show the list with one entry
  // and with none.
  const std::set<fs::path> helper{project / "web" / "helper.cpp"};
  const std::vector<lacuret::executable_t> pages{program(project / "web" / "test.html", "test", helper),
                                                 program(project / "web" / "calc.html", "calc")};
  const std::string row_line =
      "{{#rows}}{{cmake_target_name}}|{{preprocessed_html_file}}|{{shell_html_file}}|{{html_file_name}}|"
      "{{original_src_dir}}|{{cpp_files}};{{/rows}}";
  // Both names would be changed for an ordinary program: test belongs to CMake and calc is passed
  // in as the library. The recipe directory lies four levels below the project, hence
  // ../../../../web. The helper's path is followed by a blank, as each entry of the list ends with
  // one, and the second page's list is empty.
  EXPECT_EQ(mstch::render(row_line, mstch::map{{"rows", lacuret::paths_to_executable_html_tpl(
                                                            recipe_web, project / "web", "web", pages, "calc")}}),
            "test|test.html.cpp|shell-test.html|test.html|../../../../web|../../../../web/helper.cpp ;"
            "calc|calc.html.cpp|shell-calc.html|calc.html|../../../../web|;");
  // Making the rows also writes files into the recipe directory. The source taken from the page
  // has exactly as many bytes as the page.
  EXPECT_EQ(read(recipe_web / "test.html.cpp").size(), page.size());
  expect_contains(read(recipe_web / "shell-test.html"), "libtest_impl.js");
  // The same pages handed to the function for ordinary programs are renamed, with the prefix web-x
  // from the relative directory web/x.
  EXPECT_EQ(mstch::render("{{#rows}}{{cmake_target_name}};{{/rows}}",
                          mstch::map{{"rows", lacuret::paths_to_executable_tpl(recipe_web, project / "web", "web/x",
                                                                               pages, "calc")}}),
            "web-x-test;web-x-calc;");
}
}  // namespace
