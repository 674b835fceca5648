/*
 * Checks how a project's folder tree is turned into a build layout: which files form the library,
 * which are programs, and which helper sources go with which program. A test copies the fixture or
 * writes small files into an isolated home, builds an ignore engine on the canonical project path,
 * runs the scan and compares the resulting layout or the printed summary. The tree has to exist
 * before the engine is built, because fs::canonical fails on a missing path. Expected paths are
 * written relative to the project, so two helpers convert the absolute paths in the layout first.
 * The scan prints to standard output, and gtest allows one capture at a time, so each capture is
 * read back before the next begins.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "console/log.hpp"
#include "convention/ignore/kuzoignore.hpp"
#include "convention/recipe/project_layout.hpp"
#include "convention/scan/convention_summary.hpp"
#include "convention/scan/source_classification.hpp"
#include "tests/convention/isolated_home.hpp"

namespace {
namespace fs = std::filesystem;
using kuzo_test::isolated_home;
using kuzo_test::scoped_verbosity;
using testing::ElementsAre;
using testing::IsEmpty;
using testing::StartsWith;

// A copy of tests/fixtures/layout named "proj", with its ignore engine.
struct fixture_project {
  // Has to stay the first member: root is initialized from it, and members are initialized in the
  // order of their declaration.
  isolated_home home;
  fs::path root = home.work() / "proj";
  fs::path canonical;
  // Starts empty and is filled through the ignore engine that receives it, so a test can read the
  // collected rules here after a scan. It is declared before the engine and therefore outlives it.
  std::vector<std::string> rules;
  std::string target = "linux-cxx17";
  // Optional only to delay construction: the engine needs the canonical path, which can be
  // computed once the constructor body has copied the fixture.
  std::optional<lacuret::kuzoignore_t> ignore;

  explicit fixture_project(const char* fixture = "layout") {
    // When the variable is unset the fixture is looked up from the current directory, so the test
    // then has to run from the top of the source tree. A wrong directory makes fs::copy throw and
    // the test fail before any scan.
    const char* source_dir = std::getenv("KUZO_SOURCE_DIR");
    fs::copy(fs::path(source_dir ? source_dir : ".") / "tests/fixtures" / fixture, root, fs::copy_options::recursive);
    canonical = fs::canonical(root);
    ignore.emplace(canonical, rules, target);
  }
  // An empty set asks the scan to find the source directories itself; a non-empty one is taken as
  // given. The root is passed as written, yet the directories that key the programs come back
  // canonical, so lookups have to use the canonical member.
  lacuret::project_layout_t scan(std::set<fs::path> sources = {}) {
    return lacuret::scan_project_layout(root, std::move(sources), std::nullopt, std::nullopt, *ignore);
  }
  // The summary (and everything the scan printed) of a whole layout inference.
  std::string infer_output(std::set<fs::path> sources = {}) {
    // The capture has to end on every path that continues, so both the unexpected return and the
    // expected exception fall through to the read at the end. An exception of a type other than
    // std::runtime_error would leave it open and disturb the next capture.
    testing::internal::CaptureStdout();
    // No "hunter" tool is selected here, so the call ends right after the summary, before any recipe file.
    try {
      lacuret::infer_project_layout({.project = root, .sources = std::move(sources), .target = target}, *ignore);
      // Records a failure without leaving the function, so the captured text is still read and
      // returned.
      ADD_FAILURE() << "without a hunter tool the recipe cannot be generated";
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), "The hunter tool was not found.");
    }
    return testing::internal::GetCapturedStdout();
  }
};

// Maps each program directory, relative to the project, to its program names in layout order. A
// program in the project folder itself appears under ".", which is what lexically_relative gives
// for two equal paths. A directory with an empty program list gets no key, since keys are created
// in the inner loop.
std::map<std::string, std::vector<std::string>> program_names(const lacuret::project_layout_t& layout,
                                                               const fs::path& canonical) {
  std::map<std::string, std::vector<std::string>> names;
  for (const auto& [dir, programs] : layout.programs)
    for (const auto& program : programs) names[dir.lexically_relative(canonical).string()].push_back(program.name);
  return names;
}

// Accepts any container whose elements convert to fs::path and keeps its order, so comparisons
// with ElementsAre also check the order. The conversion is purely textual and never follows links:
// it needs the canonical root, or a project reached through a link would give results full of
// "..".
template <typename Paths>
std::vector<std::string> relative_paths(const Paths& paths, const fs::path& canonical) {
  std::vector<std::string> relative;
  for (const auto& p : paths) relative.push_back(fs::path(p).lexically_relative(canonical).string());
  return relative;
}

// Scans a project a test wrote, without ignore rules, dropping what the scan prints (its progress).
lacuret::project_layout_t scan_quietly(const fs::path& root) {
  // Local to the call: the engine needs a list to write into, but callers of this helper have no
  // use for the rules.
  std::vector<std::string> rules;
  lacuret::kuzoignore_t ignore(fs::canonical(root), rules, "linux-cxx17");
  testing::internal::CaptureStdout();
  // The empty set makes the scan find the source directories. A test that needs given ones, or
  // wants to inspect the rules, calls the scan directly instead.
  auto layout = lacuret::scan_project_layout(root, {}, std::nullopt, std::nullopt, ignore);
  testing::internal::GetCapturedStdout();
  return layout;
}

std::string summary_part(const std::string& output) {
  const auto start = output.find("convention build summary :");
  // Without the heading the whole output is returned, so the failed comparison in the caller shows
  // what was printed instead.
  return start == std::string::npos ? output : output.substr(start);
}

TEST(Layout, fixture_programs_library_and_linked_sources) {
  fixture_project p;
  const auto layout = p.scan();
  EXPECT_EQ(layout.name, "proj");
  EXPECT_TRUE(layout.sources_defaulted);
  // "include" and "include/" are different paths to fs::path, because a trailing slash adds an
  // empty last element, so the set holds both. The form with the slash is the one an include root
  // takes, as "test/" and "third/" do in later tests.
  EXPECT_THAT(layout.sources, ElementsAre("include", "include/", "src"));
  // Both example/foo.cpp and test/foo.cpp would give a program called "foo", so each gets its
  // directory as a prefix. The other file names occur once and stay short.
  EXPECT_EQ(program_names(layout, p.canonical),
            (std::map<std::string, std::vector<std::string>>{{"example", {"example-foo"}},
                                                              {"src", {"main"}},
                                                              {"test", {"bar", "test-foo"}},
                                                              {"tools", {"gen"}},
                                                              {"web", {"index"}}}));
  EXPECT_THAT(relative_paths(layout.library_sources, p.canonical),
              ElementsAre("src/calc.cpp", "src/lib/l.cpp", "src/util.cpp"));
  // The file with the entry point is kept in main_file and is not repeated in sources, so code
  // that compiles a program has to take both. tools/sub/x.cpp is listed here because its own
  // folder has no program and tools is the nearest one above that does.
  const auto& gen = layout.programs.at(p.canonical / "tools").front();
  EXPECT_EQ(gen.main_file, p.canonical / "tools/gen.cpp");
  EXPECT_EQ(gen.relative_path, "tools/gen.cpp");
  EXPECT_THAT(relative_paths(gen.sources, p.canonical), ElementsAre("tools/common.cpp", "tools/sub/x.cpp"));
  EXPECT_THAT(layout.outside_sources, IsEmpty());

  EXPECT_THAT(layout.marker_dirs, ElementsAre("lib"));
  // The marker folder leads both lists, as a plain relative path among the ignored directories and
  // with a leading slash among the rules. The slash ties the rule to the project root.
  EXPECT_EQ(p.ignore->ignored_dirs.front(), "lib");
  EXPECT_EQ(p.rules.front(), "/lib");
  // Files are keyed by their path relative to the project, so these lookups use no canonical
  // prefix. An ignored file must be absent altogether, not present and merely left unassigned.
  for (const char* skipped : {"lib/marked.cpp", "doc/skip.cpp", ".vscode/hidden.cpp", "src/gen/g.cpp"})
    EXPECT_EQ(layout.files.count(skipped), 0u) << skipped;
  // This page is read like any other file but does not become a program: the only program in web
  // is index.
  EXPECT_EQ(layout.files.count("web/plain.html"), 1u);
}

TEST(Layout, summary_lists_the_library_and_every_program) {
  fixture_project p;
  // The text is compared exactly, blanks at line ends included. Programs are headed by directory
  // and file stem, so example/foo appears here although its program name is "example-foo". Under
  // each, the main file comes first and its helpers follow. The line under the library title is as
  // long as the title: "proj library" has 12 characters and gets 12 signs.
  EXPECT_EQ(summary_part(p.infer_output()),
            "convention build summary :\n"
            "==========================\n"
            "\n"
            "  proj library\n"
            "  ============\n"
            "\n"
            "  .cpp files : \"src/calc.cpp\" \"src/lib/l.cpp\" \"src/util.cpp\" \n"
            "\n"
            "  executables\n"
            "  ===========\n"
            "\n"
            "    * example/foo\n"
            "       + cpps : example/foo.cpp\n"
            "\n"
            "    * src/main\n"
            "       + cpps : src/main.cpp\n"
            "\n"
            "    * test/bar\n"
            "       + cpps : test/bar.cpp\n"
            "\n"
            "    * test/foo\n"
            "       + cpps : test/foo.cpp\n"
            "\n"
            "    * tools/gen\n"
            "       + cpps : tools/gen.cpp tools/common.cpp tools/sub/x.cpp\n"
            "\n"
            "    * web/index\n"
            "       + cpps : web/index.html\n"
            "\n"
            "\n");
}

TEST(Layout, verbose_output_shows_links_ignored_subtrees_and_rules) {
  fixture_project p;
  // Has to be in force before the inference runs, since the link and ignore messages are printed
  // during the scan and not kept for later.
  scoped_verbosity verbose(2);
  const std::string output = p.infer_output();
  const std::string tools = (p.canonical / "tools").string();
  EXPECT_THAT(output, testing::HasSubstr("[link_related_cpp_together] mapped " + tools + "/common.cpp to \"gen\"\n"));
  EXPECT_THAT(output, testing::HasSubstr("[link_related_cpp_together] mapped " + tools + "/sub/x.cpp to \"gen\"\n"));
  // An ignored folder is reported once and not entered, so doc appears while doc/skip.cpp, checked
  // below, does not. A file under src/gen is reported by its own path instead.
  EXPECT_THAT(output, testing::HasSubstr("ignoring : " + (p.canonical / "doc").string() + "\n"));
  EXPECT_THAT(output, testing::HasSubstr("ignoring : " + (p.canonical / "src/gen/g.cpp").string() + "\n"));
  EXPECT_THAT(output, testing::Not(testing::HasSubstr("ignoring : " + (p.canonical / "doc/skip.cpp").string())));
  EXPECT_THAT(output, testing::HasSubstr(" - \"include/\"\n"));
  // Checks the order as well: the rule that comes from the marker folder is listed before "/deps".
  EXPECT_THAT(output, testing::HasSubstr("  i.e. -x, --exclude cli parameters.\n    * /lib\n    * /deps\n"));
  // src/.kuzoignore ends with a line break, which leaves an empty rule: no entry shows it.
  EXPECT_THAT(output, testing::HasSubstr("    * src/**/gen/\n"));
  EXPECT_THAT(output, testing::Not(testing::HasSubstr("    * \n")));
}

TEST(Layout, given_sources_are_used_as_they_are) {
  fixture_project p;
  scoped_verbosity verbose(2);
  testing::internal::CaptureStdout();
  // Unlike infer_output, scan does not capture anything, so the test does it around the call to
  // see the message about given sources.
  const auto layout = p.scan({"src"});
  const std::string output = testing::internal::GetCapturedStdout();
  EXPECT_THAT(output, testing::HasSubstr("Explicit source desambiguation provided. Using that data"));
  EXPECT_FALSE(layout.sources_defaulted);
  EXPECT_THAT(layout.sources, ElementsAre("src"));
  // Includes are still recorded, in the form the source writes them, but no include roots or links
  // are derived from them when the sources are given. The library nevertheless comes out the same
  // as in the scan that finds its directories.
  EXPECT_THAT(layout.files.at("src/calc.cpp").includes, ElementsAre("calc/calc.h"));
  EXPECT_THAT(layout.files.at("include/calc/calc.h").include_roots, IsEmpty());
  EXPECT_THAT(layout.files.at("src/calc.cpp").links, IsEmpty());
  EXPECT_THAT(relative_paths(layout.library_sources, p.canonical),
              ElementsAre("src/calc.cpp", "src/lib/l.cpp", "src/util.cpp"));
}

TEST(Layout, header_only_project_and_marker_in_the_project_itself) {
  isolated_home home;
  // The folder is called "headers" while the name passed in is "hdr"; the expected title shows
  // that a given name wins over the folder name.
  const fs::path root = home.work() / "headers";
  isolated_home::write(root, "a.hpp", "#pragma once\n");
  isolated_home::write(root, "use-cmake.qvvk", "");
  std::vector<std::string> rules;
  const std::string target = "linux-cxx17";
  lacuret::kuzoignore_t ignore(fs::canonical(root), rules, target);
  testing::internal::CaptureStdout();
  // As in infer_output, the call throws once it reaches the recipe step, after the summary has
  // been printed. The exception is swallowed because only the printed part and the state of the
  // engine matter here.
  try {
    lacuret::infer_project_layout(
        {.project = root, .target = target, .org = std::string("org"), .name = std::string("hdr")}, ignore);
  } catch (const std::runtime_error&) {
  }
  const std::string output = summary_part(testing::internal::GetCapturedStdout());
  // With no source files the library section states that it is header only in place of a file
  // list, and the section for executables is left out entirely.
  EXPECT_EQ(output,
            "convention build summary :\n==========================\n\n  hdr library\n  ===========\n\n"
            "   no .cpp files, header only.\n\n\n");
  EXPECT_EQ(rules.front(), "");
  EXPECT_EQ(ignore.ignored_dirs.front(), "");
}

// A source folder that is a link to a folder elsewhere is walked where the project has it; other links to folders
// are not followed.
TEST(Layout, a_source_folder_that_is_a_link_is_walked) {
  isolated_home home;
  const fs::path root = home.work() / "app";
  isolated_home::write(home.work(), "shared/main.cpp", "int main() { return 0; }\n");
  isolated_home::write(home.work(), "shared/util.cpp", "int util() { return 1; }\n");
  isolated_home::write(home.work(), "other/skipped.cpp", "int skipped() { return 2; }\n");
  fs::create_directories(root);
  // The target of a relative link is resolved from the folder that holds the link, so "../shared"
  // inside app means the shared folder beside app.
  fs::create_directory_symlink("../shared", root / "src");
  fs::create_directory_symlink("../other", root / "elsewhere");
  // Resolves links in the path of the project itself but not the src link inside it. The layout
  // has to report files as src/..., not as paths below shared, for the comparisons to hold.
  const fs::path canonical = fs::canonical(root);
  const auto layout = scan_quietly(root);
  EXPECT_THAT(relative_paths(layout.library_sources, canonical), ElementsAre("src/util.cpp"));
  // Stops the test here if the directory is missing, because the at() call on the next line would
  // otherwise throw.
  ASSERT_TRUE(layout.programs.count(canonical / "src"));
  EXPECT_EQ(layout.programs.at(canonical / "src").front().relative_path, "src/main.cpp");
  EXPECT_FALSE(layout.files.count("elsewhere/skipped.cpp"));
}

// A project shaped like a program at the root with tools of its own beside src/: every helper goes to the programs
// of the nearest directory that holds it, and what no program holds is named, not dropped in silence.
TEST(Layout, helpers_go_to_the_nearest_program_and_the_others_are_named) {
  isolated_home home;
  const fs::path root = home.work() / "app";
  const char* const main_text = "int main() { return 0; }\n";
  isolated_home::write(root, "main.cpp", main_text);
  isolated_home::write(root, "src/lib.cpp", "int lib() { return 1; }\n");
  isolated_home::write(root, "tools/gen.cpp", main_text);
  isolated_home::write(root, "tools/common.cpp", "int common() { return 42; }\n");
  isolated_home::write(root, "tools/sub/deep.cpp", "int deep() { return 2; }\n");
  isolated_home::write(root, "tools/sub/inner/check.cpp", main_text);
  isolated_home::write(root, "tools/sub/inner/near.cpp", "int near() { return 3; }\n");
  isolated_home::write(root, "root_helper.cpp", "int root_helper() { return 4; }\n");
  const fs::path canonical = fs::canonical(root);
  const auto layout = scan_quietly(root);

  // Takes the layout as a parameter since two scans of the same tree are compared below. It reads
  // the first program of a directory, which is enough as each directory asked for here has exactly
  // one.
  const auto sources_of = [&](const lacuret::project_layout_t& scanned, const fs::path& dir) {
    return relative_paths(scanned.programs.at(dir).front().sources, canonical);
  };
  EXPECT_THAT(sources_of(layout, canonical / "tools"), ElementsAre("tools/common.cpp", "tools/sub/deep.cpp"));
  EXPECT_THAT(sources_of(layout, canonical / "tools/sub/inner"), ElementsAre("tools/sub/inner/near.cpp"));
  EXPECT_THAT(sources_of(layout, canonical), ElementsAre("root_helper.cpp"));
  EXPECT_THAT(relative_paths(layout.library_sources, canonical), ElementsAre("src/lib.cpp"));
  EXPECT_THAT(layout.outside_sources, IsEmpty());
  testing::internal::CaptureStdout();
  lacuret::print_sources_compiled_nowhere(layout, canonical);
  // Nothing at all is printed when every source has a place, so a healthy build gets no extra
  // line.
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");

  // Without a program above them, helpers are compiled nowhere: the build says which and what to do.
  fs::remove(root / "main.cpp");
  // With inner gone, near.cpp and check.cpp leave the project too. root_helper.cpp is then the one
  // source without a program beside or above it, while tools keeps gen.cpp and its two helpers.
  fs::remove_all(root / "tools" / "sub" / "inner");
  const auto stray = scan_quietly(root);
  testing::internal::CaptureStdout();
  lacuret::print_sources_compiled_nowhere(stray, canonical);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "Sources outside the source directories, compiled in no program: \"root_helper.cpp\"; put them in a "
            "source directory or next to a program\n");
  EXPECT_THAT(sources_of(stray, canonical / "tools"), ElementsAre("tools/common.cpp", "tools/sub/deep.cpp"));
}

// test/ becomes an include root when test/sub includes "helper.h"; its helper still goes with test/main.cpp.
TEST(Layout, helper_beside_a_program_in_an_include_root_goes_with_that_program) {
  isolated_home home;
  const fs::path root = home.work() / "app";
  isolated_home::write(root, "include/lib.h", "int lib();\n");
  isolated_home::write(root, "src/lib.cpp", "#include <lib.h>\nint lib() { return 1; }\n");
  isolated_home::write(root, "test/helper.h", "int helper();\n");
  isolated_home::write(root, "test/helper.cpp", "#include \"helper.h\"\nint helper() { return 2; }\n");
  isolated_home::write(root, "test/main.cpp", "#include \"helper.h\"\nint main() { return helper(); }\n");
  // helper.h is not beside this file, so the include only resolves with test/ on the include path.
  // That turns test/ into an include root, and files below include roots can otherwise count as
  // library sources.
  isolated_home::write(root, "test/sub/sub_main.cpp", "#include \"helper.h\"\nint main() { return 0; }\n");
  const fs::path canonical = fs::canonical(root);
  const auto layout = scan_quietly(root);
  testing::internal::CaptureStdout();
  lacuret::print_sources_compiled_nowhere(layout, canonical);
  const auto output = testing::internal::GetCapturedStdout();

  EXPECT_TRUE(layout.sources.count("test/")) << "test/ is an include root";
  EXPECT_THAT(relative_paths(layout.programs.at(canonical / "test").front().sources, canonical),
              ElementsAre("test/helper.cpp"));
  // The helper has a program beside it in test/main.cpp, so it is not also handed down to the
  // program in the subfolder.
  EXPECT_THAT(layout.programs.at(canonical / "test/sub").front().sources, IsEmpty());
  EXPECT_THAT(relative_paths(layout.library_sources, canonical), ElementsAre("src/lib.cpp"));
  EXPECT_THAT(layout.outside_sources, IsEmpty());
  EXPECT_EQ(output.find("compiled in no program"), std::string::npos) << output;
}

// What makes a file a program: a main behind a calling-convention macro does, a main in a string, a raw string or a
// comment does not (such files are helpers of the program beside them).
TEST(Layout, entry_points_behind_macros_are_programs_and_samples_in_text_are_not) {
  // Each text holds something that looks like an entry point to a plain text search: inside a
  // quoted string with escapes, inside a raw string, and inside a block comment. If one were taken
  // for a program, it would show up as an extra name in tests and be missing from the helpers.
  const std::pair<std::string, std::string> helpers[] = {
      {"tests/sample_in_string.c", "const char* sample = \"void main() {\\n}\";\nint sample_size(void) { return 1; }\n"},
      {"tests/sample_in_raw_string.cpp", "auto sample = R\"(int main() { return 0; })\";\n"},
      {"tests/main_in_comment.c", "/* int main(void) is in cdecl_test.c */\nint helper(void) { return 0; }\n"},
  };
  isolated_home home;
  const fs::path root = home.work() / "portable";
  isolated_home::write(root, "src/lib.c", "int add(int a, int b) { return a + b; }\n");
  // The macro stands between the return type and main, so a search for "int main" would miss this
  // program, and the three helpers would then have no program to go to.
  isolated_home::write(root, "tests/cdecl_test.c",
                       "#define MY_CDECL\nint add(int, int);\nint MY_CDECL main(void) { return add(1, -1); }\n");
  std::vector<std::string> expected_helpers;
  for (const auto& [relative, text] : helpers) {
    isolated_home::write(root, relative, text);
    expected_helpers.push_back(relative);
  }
  // The array is not in alphabetical order, whereas the scan lists a program's sources sorted, and
  // the comparison below depends on the order.
  std::sort(expected_helpers.begin(), expected_helpers.end());
  const fs::path canonical = fs::canonical(root);
  const auto layout = scan_quietly(root);

  EXPECT_EQ(program_names(layout, canonical),
            (std::map<std::string, std::vector<std::string>>{{"tests", {"cdecl_test"}}}));
  EXPECT_EQ(relative_paths(layout.programs.at(canonical / "tests").front().sources, canonical), expected_helpers);
  EXPECT_THAT(relative_paths(layout.library_sources, canonical), ElementsAre("src/lib.c"));
}

// A source that another file includes is compiled where that file is: a generated table, the parts of a unity
// file, a test's cases gathered in one runner. A library source that only a program or a test's header includes
// stays in the library, which the other programs need. The same whether the source directories are found or given.
TEST(Layout, sources_included_by_another_file_are_compiled_where_it_is) {
  isolated_home home;
  const fs::path root = home.work() / "tables";
  // lib_data.c is only the inside of an array initializer and cannot compile alone. The parts of
  // unity.c likewise rely on the PRIVATE macro that unity.c defines before including them, so
  // listing either as a separate source would break the build.
  isolated_home::write(root, "src/lib.c", "static const int t[] = {\n#include \"lib_data.c\"\n};\n");
  isolated_home::write(root, "src/lib_data.c", "1, 2, 3,\n");
  isolated_home::write(root, "src/unity.c", "#define PRIVATE static\n#include \"parts/a.c\"\n#include <parts/b.c>\n");
  isolated_home::write(root, "src/parts/a.c", "PRIVATE int a(void) { return 1; }\n");
  isolated_home::write(root, "src/parts/b.c", "PRIVATE int b(void) { return 2; }\n");
  isolated_home::write(root, "src/reached.c", "static int hidden(void) { return 3; }\n");
  // reached.c is included only from a test, so it has to remain in the library as well; shared.c
  // is the same case through a header. Removing them would take their code away from everything
  // else that links the library.
  isolated_home::write(root, "test/reached_test.c", "#include \"../src/reached.c\"\nint main(void) { return 0; }\n");
  isolated_home::write(root, "src/shared.c", "static int kept(void) { return 4; }\n");
  isolated_home::write(root, "test/common.h", "#include \"../src/shared.c\"\n");
  isolated_home::write(root, "test/all_tests.c", "#include \"case_one.c\"\nint main(void) { return 0; }\n");
  isolated_home::write(root, "test/case_one.c", "static int one(void) { return 1; }\n");
  isolated_home::write(root, "tools/gen.c", "#include \"table.c\"\nint main(void) { return 0; }\n");
  isolated_home::write(root, "tools/table.c", "int table[] = {1};\n");
  isolated_home::write(root, "tools/helper.c", "int helper(void) { return 5; }\n");
  const fs::path canonical = fs::canonical(root);
  // The first round lets the scan find the source directories and the second names src. Both must
  // give the same result, so the expectations are shared and the trace says which round failed.
  for (const std::set<fs::path>& sources : {std::set<fs::path>{}, std::set<fs::path>{"src"}}) {
    SCOPED_TRACE(sources.empty() ? "found" : "given");
    // Created anew in each round because the engine writes into the list, and rules from the first
    // round must not reach the second.
    std::vector<std::string> rules;
    lacuret::kuzoignore_t ignore(canonical, rules, "linux-cxx17");
    testing::internal::CaptureStdout();
    const auto layout = lacuret::scan_project_layout(root, sources, std::nullopt, std::nullopt, ignore);
    testing::internal::GetCapturedStdout();
    testing::internal::CaptureStdout();
    lacuret::print_sources_compiled_nowhere(layout, canonical);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");

    EXPECT_THAT(relative_paths(layout.library_sources, canonical),
                ElementsAre("src/lib.c", "src/reached.c", "src/shared.c", "src/unity.c"));
    // Programs of a directory are ordered by file name, so in test index 0 is all_tests and index
    // 1 is reached_test.
    const auto sources_of = [&](const std::string& dir, std::size_t at) {
      return relative_paths(layout.programs.at(canonical / dir).at(at).sources, canonical);
    };
    EXPECT_THAT(sources_of("test", 0), IsEmpty()) << "all_tests";
    EXPECT_THAT(sources_of("test", 1), IsEmpty()) << "reached_test";
    // table.c is missing because gen.c includes it and compiling it again would define the table
    // twice. helper.c is included by nothing, so it has to be listed to be linked.
    EXPECT_THAT(sources_of("tools", 0), ElementsAre("tools/helper.c"));
    EXPECT_THAT(layout.outside_sources, IsEmpty());
  }
}

// A vendored library beside the header that the project includes through a shorter path is a library source; a
// test's own sources go to the test programs of the nearest folder above them, never into the library, also when
// their folder is an include root or the project folder is the only source directory.
TEST(Layout, include_roots_hold_library_sources_and_test_folders_hold_test_sources) {
  isolated_home home;
  const fs::path vendored = home.work() / "vendored";
  // The header is found as foo/foo.h only from third, which makes third/ an include root, and
  // foo.c beside the header becomes a library source. In the same way <helper.h> in more.c makes
  // tests/ an include root, but the sources there must still go to runner.c.
  isolated_home::write(vendored, "src/use.c", "#include <foo/foo.h>\nint use(void) { return foo(); }\n");
  isolated_home::write(vendored, "third/foo/foo.h", "int foo(void);\n");
  isolated_home::write(vendored, "third/foo/foo.c", "#include \"foo.h\"\nint foo(void) { return 1; }\n");
  isolated_home::write(vendored, "tests/runner.c", "int main(void) { return 0; }\n");
  isolated_home::write(vendored, "tests/cases.c", "int cases(void) { return 0; }\n");
  isolated_home::write(vendored, "tests/sub/more.c", "#include <helper.h>\nint more(void) { return 0; }\n");
  isolated_home::write(vendored, "tests/helper.h", "int helper(void);\n");
  const fs::path canonical = fs::canonical(vendored);
  const auto layout = scan_quietly(vendored);
  testing::internal::CaptureStdout();
  lacuret::print_sources_compiled_nowhere(layout, canonical);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_THAT(layout.sources, ElementsAre("src", "tests/", "third/"));
  EXPECT_THAT(relative_paths(layout.library_sources, canonical), ElementsAre("src/use.c", "third/foo/foo.c"));
  EXPECT_THAT(relative_paths(layout.programs.at(canonical / "tests").front().sources, canonical),
              ElementsAre("tests/cases.c", "tests/sub/more.c"));

  // This project has no src folder, so the project folder itself is the source directory and the
  // layout lists it as ".". Everything below it is then inside a source directory, and the test
  // and example folders have to be told apart from the library.
  const fs::path flat = home.work() / "flat";
  isolated_home::write(flat, "numbers.c", "int numbers(void) { return 1; }\n");
  isolated_home::write(flat, "main.c", "int main(void) { return 0; }\n");
  isolated_home::write(flat, "test/runner.c", "int main(void) { return 0; }\n");
  // A constructor function runs before main and nothing refers to it by name. Leaving the file out
  // would still link and merely drop its cases, so the assignment has to be checked here.
  isolated_home::write(flat, "test/parse_cases.c", "__attribute__((constructor)) static void add(void) {}\n");
  isolated_home::write(flat, "test/unit/unit_main.c", "int main(void) { return 0; }\n");
  isolated_home::write(flat, "test/unit/format_cases.c", "__attribute__((constructor)) static void add(void) {}\n");
  isolated_home::write(flat, "examples/one.c", "int main(void) { return 0; }\n");
  isolated_home::write(flat, "examples/two.c", "int main(void) { return 0; }\n");
  isolated_home::write(flat, "examples/shared.c", "int shared(void) { return 2; }\n");
  const fs::path flat_canonical = fs::canonical(flat);
  const auto flat_layout = scan_quietly(flat);
  const auto sources_of = [&](const std::string& dir, std::size_t at) {
    // Appending an empty path would add a trailing slash, and fs::path treats "flat/" and "flat"
    // as different keys, so at() would throw for the project folder.
    const auto program_dir = dir.empty() ? flat_canonical : flat_canonical / dir;
    return relative_paths(flat_layout.programs.at(program_dir).at(at).sources, flat_canonical);
  };
  EXPECT_THAT(flat_layout.sources, ElementsAre("."));
  EXPECT_THAT(relative_paths(flat_layout.library_sources, flat_canonical), ElementsAre("numbers.c"));
  EXPECT_THAT(sources_of("test", 0), ElementsAre("test/parse_cases.c"));
  EXPECT_THAT(sources_of("test/unit", 0), ElementsAre("test/unit/format_cases.c"));
  // Two programs share this folder and neither is nearer to the helper, so both get it.
  EXPECT_THAT(sources_of("examples", 0), ElementsAre("examples/shared.c"));
  EXPECT_THAT(sources_of("examples", 1), ElementsAre("examples/shared.c"));
  // numbers.c sits beside main.c but is already in the library, because here the top folder is a
  // source directory. With a src folder, as in the test with root_helper.cpp, such a file goes to
  // the program instead.
  EXPECT_THAT(sources_of("", 0), IsEmpty()) << "main.c";
}

// Shapes of real libraries, each decided by what compiling it does. A test folder's helpers with no program beside
// or above them in that folder go to the programs below, never to a program outside the folder. A source whose
// compile takes main from a header it includes, through another header too, is a program; a header whose main only
// a macro it never defines turns on makes none.
TEST(Layout, test_folder_helpers_and_mains_from_headers) {
  isolated_home home;
  const fs::path root = home.work() / "shapes";
  const char* const main_text = "int main(void) { return 0; }\n";
  isolated_home::write(root, "main.c", main_text);
  isolated_home::write(root, "lib.c", "int lib(void) { return 1; }\n");
  // Neither examples/common nor examples holds a program. The one at the top is above it but
  // outside the test folder, so the helper is passed down to every program below examples, at
  // whatever depth.
  isolated_home::write(root, "examples/common/util.c", "int util(void) { return 2; }\n");
  isolated_home::write(root, "examples/a/main.c", main_text);
  isolated_home::write(root, "examples/b/deep/main.c", main_text);
  isolated_home::write(root, "tests/helpers.c", "int helper(void) { return 3; }\n");
  isolated_home::write(root, "tests/unit/a_test.c", main_text);
  // cases.c has no main in its own text. It includes runner.h, which includes main_part.h, where
  // main is defined, so the search has to follow headers through more than one level.
  isolated_home::write(root, "tests/harness/runner.h", "#include \"main_part.h\"\n");
  isolated_home::write(root, "tests/harness/main_part.h", "int run(void);\nint main(void) { return run(); }\n");
  isolated_home::write(root, "tests/harness/cases.c", "#include \"runner.h\"\nint run(void) { return 0; }\n");
  isolated_home::write(root, "tests/framework.h", "#ifdef FRAMEWORK_MAIN\nint main(void) { return 0; }\n#endif\n");
  // Nothing defines FRAMEWORK_MAIN, so the main in framework.h is never compiled. b_cases.c is
  // therefore a helper and goes to a_test.c beside it.
  isolated_home::write(root, "tests/unit/b_cases.c", "#include \"../framework.h\"\nint b(void) { return 4; }\n");
  const fs::path canonical = fs::canonical(root);
  const auto layout = scan_quietly(root);
  const auto sources_of = [&](const std::string& dir, std::size_t at) {
    return relative_paths(layout.programs.at(dir.empty() ? canonical : canonical / dir).at(at).sources, canonical);
  };
  // Three files are called main.c. The two in examples get their whole directory path as a prefix,
  // while the one at the top has no directory to add and stays "main".
  EXPECT_EQ(program_names(layout, canonical),
            (std::map<std::string, std::vector<std::string>>{{".", {"main"}},
                                                              {"examples/a", {"examples-a-main"}},
                                                              {"examples/b/deep", {"examples-b-deep-main"}},
                                                              {"tests/harness", {"cases"}},
                                                              {"tests/unit", {"a_test"}}}));
  EXPECT_THAT(relative_paths(layout.library_sources, canonical), ElementsAre("lib.c"));
  EXPECT_THAT(sources_of("", 0), IsEmpty()) << "no test helper in the program at the top";
  EXPECT_THAT(sources_of("examples/a", 0), ElementsAre("examples/common/util.c"));
  EXPECT_THAT(sources_of("examples/b/deep", 0), ElementsAre("examples/common/util.c"));
  // tests/helpers.c has no program beside it in tests, so both programs below receive it;
  // b_cases.c goes only to the program in its own folder.
  EXPECT_THAT(sources_of("tests/unit", 0), ElementsAre("tests/helpers.c", "tests/unit/b_cases.c"));
  EXPECT_THAT(sources_of("tests/harness", 0), ElementsAre("tests/helpers.c"));
  EXPECT_THAT(layout.outside_sources, IsEmpty());
}

// A source included by another is compiled only there when the includer's compile finds it and takes all of it. A
// unity file's parts named by a path from a folder above its own get that folder among the source directories when
// these are found; with given ones, the parts stay units of their own. A source whose includer defines a macro
// that hides its definitions is compiled on its own as well; one whose includer only spares it some includes is not.
// An include under a macro that neither the includer nor its headers define is read by no compile.
TEST(Layout, included_sources_leave_only_when_their_includer_takes_them_whole) {
  isolated_home home;
  const fs::path root = home.work() / "included";
  // The first include is found beside the file. The second starts at src/, so it resolves only
  // when the project folder is searched too, which decides the fate of two.c in the rounds below.
  isolated_home::write(root, "src/all.c", "#include \"parts/one.c\"\n#include \"src/parts/two.c\"\n");
  isolated_home::write(root, "src/parts/one.c", "static int one(void) { return 1; }\n");
  isolated_home::write(root, "src/parts/two.c", "static int two(void) { return 2; }\n");
  // hc.c defines CORE_DEFS_ONLY before including this file, so that compile never sees core(). If
  // core.c were dropped as already included, core() would be defined nowhere.
  isolated_home::write(root, "src/core.c",
                       "static int step(int x) { return x; }\n#ifndef CORE_DEFS_ONLY\nint core(void) { return 1; }\n"
                       "#endif\n");
  isolated_home::write(root, "src/hc.c", "#define CORE_DEFS_ONLY\n#include \"core.c\"\nint hc(void) { return 2; }\n");
  // UNITY only skips an include here and the definition of part() stays visible to unity.c.
  // Compiling part.c by itself too would define part() twice.
  isolated_home::write(root, "src/part.c",
                       "#ifndef UNITY\n#include \"part.h\"\n#endif\nint part(void) { return 3; }\n");
  isolated_home::write(root, "src/unity.c", "#define UNITY\n#include \"part.c\"\n");
  // INLINE_ALL is defined neither here nor in a header, so the include is inactive and cli_part.c
  // has to be compiled on its own.
  isolated_home::write(root, "src/cli.c", "#ifdef INLINE_ALL\n#include \"cli_part.c\"\n#endif\nint cli(void);\n");
  isolated_home::write(root, "src/cli_part.c", "int cli_part(void) { return 4; }\n");
  // The macro comes from amalg.h and is 1, so the include is active and amalg_part.c leaves the
  // list. Deciding this needs the macros of included headers, not just those in the source itself.
  isolated_home::write(root, "src/amalg.c",
                       "#include \"amalg.h\"\n#if AMALGAMATION\n#include \"amalg_part.c\"\n#endif\n");
  isolated_home::write(root, "src/amalg.h", "#define AMALGAMATION 1\n");
  isolated_home::write(root, "src/amalg_part.c", "int amalg_part(void) { return 5; }\n");
  const fs::path canonical = fs::canonical(root);
  for (const std::set<fs::path>& sources : {std::set<fs::path>{}, std::set<fs::path>{"src"}}) {
    SCOPED_TRACE(sources.empty() ? "found" : "given");
    std::vector<std::string> rules;
    lacuret::kuzoignore_t ignore(canonical, rules, "linux-cxx17");
    testing::internal::CaptureStdout();
    const auto layout = lacuret::scan_project_layout(root, sources, std::nullopt, std::nullopt, ignore);
    testing::internal::GetCapturedStdout();
    if (sources.empty()) {
      // The project folder joins the found directories so that "src/parts/two.c" resolves, and
      // both parts are then covered by all.c.
      EXPECT_THAT(layout.sources, ElementsAre(".", "src"));
      EXPECT_THAT(relative_paths(layout.library_sources, canonical),
                  ElementsAre("src/all.c", "src/amalg.c", "src/cli.c", "src/cli_part.c", "src/core.c", "src/hc.c",
                              "src/unity.c"));
    } else {
      // A given list is not extended, so all.c cannot find two.c by that path and the file stays a
      // unit of its own. That is the single difference between the two library lists.
      EXPECT_THAT(layout.sources, ElementsAre("src"));
      EXPECT_THAT(relative_paths(layout.library_sources, canonical),
                  ElementsAre("src/all.c", "src/amalg.c", "src/cli.c", "src/cli_part.c", "src/core.c", "src/hc.c",
                              "src/parts/two.c", "src/unity.c"));
    }
  }
}

// Project and program names come from directory and file names, which may hold blanks or be names CMake keeps.
TEST(Layout, names_are_ones_cmake_takes) {
  // Each case holds the project folder, the expected organization and the expected name. Blanks
  // become underscores in both. "test" is a target name CMake reserves, so the name gets a suffix
  // while the organization, which is no target, keeps the plain word.
  const std::tuple<std::string, std::string, std::string> cases[] = {
      {"calc", "calc", "calc"},
      {"My Proj", "My_Proj", "My_Proj"},
      {"test", "test", "test-lib"},
  };
  for (const auto& [directory, org, name] : cases) {
    // A new home for each case keeps the project trees apart.
    isolated_home home;
    const fs::path root = home.work() / directory;
    isolated_home::write(root, "src/lib.cpp", "int lib() { return 1; }\n");
    // The blank in the file name has to be replaced in the program name as well, giving "my_test".
    isolated_home::write(root, "test/my test.cpp", "int main() { return 0; }\n");
    const auto layout = scan_quietly(root);
    EXPECT_EQ(layout.org, org) << directory;
    EXPECT_EQ(layout.name, name) << directory;
    EXPECT_EQ(program_names(layout, fs::canonical(root)),
              (std::map<std::string, std::vector<std::string>>{{"test", {"my_test"}}}))
        << directory;
  }
}

TEST(Layout, program_names) {
  lacuret::programs_by_dir_t programs;
  // The values are the main file, its further sources, the short name and the path relative to the
  // project. The naming functions work on these alone, so no such files need to exist.
  programs["/p/test"] = {{"/p/test/foo.cpp", {}, "foo", "test/foo.cpp"}};
  programs["/p/a/b"] = {{"/p/a/b/foo.cpp", {}, "foo", "a/b/foo.cpp"}};
  programs["/p"] = {{"/p/bar.cpp", {}, "bar", "bar.cpp"}};
  // The relative path tells a program apart from others with the same name. "foo" also belongs to
  // a/b/foo.cpp and so counts as duplicated, whereas "bar" is found only at the path passed in,
  // which is the program itself.
  EXPECT_TRUE(lacuret::is_name_duplicated("foo", "test/foo.cpp", programs));
  EXPECT_FALSE(lacuret::is_name_duplicated("bar", "bar.cpp", programs));
  // Each directory of the relative path is joined to the name with a hyphen, so a/b/foo.cpp gives
  // "a-b-foo". A program at the top has no directory and keeps its name.
  EXPECT_EQ(lacuret::transform_to_dir_relative_executable_name(programs["/p/test"][0]), "test-foo");
  EXPECT_EQ(lacuret::transform_to_dir_relative_executable_name(programs["/p/a/b"][0]), "a-b-foo");
  EXPECT_EQ(lacuret::transform_to_dir_relative_executable_name(programs["/p"][0]), "bar");
}
}  // namespace
