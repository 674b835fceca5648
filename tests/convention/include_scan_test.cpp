/*
 * Pins down how a scanner reads C++ sources as text: which include directives it sees, whether a
 * text holds a program's entry point, and how the files of a project link to each other. The
 * tables feed strings straight to the scanning functions, one row per rule. The project tests
 * write small trees below an isolated home and register each file in one shared map. They then
 * analyze every entry against that map, so all files must be added before analysis starts. Links
 * are addresses of entries in the map, which is why expectations compare pointers.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "convention/scan/conditional_regions.hpp"
#include "convention/scan/entry_point.hpp"
#include "convention/scan/include_analysis.hpp"
#include "convention/base/scan_types.hpp"
#include "tests/convention/isolated_home.hpp"

namespace {
namespace fs = std::filesystem;
using kuzo_test::isolated_home;
using lacuret::kuzo_scan_file_info;
using lacuret::scan_map_t;
using testing::ElementsAre;
using testing::IsEmpty;
using testing::UnorderedElementsAre;

// Joins each directive's opening delimiter to its name, so one string shows both the form and the
// target: "a.h" in quotes comes back as a quote followed by a.h. The closing delimiter is not part
// of the result, which is why the expected strings below look cut off.
std::vector<std::string> directives(const std::string& text) {
  std::vector<std::string> found;
  for (const auto& d : lacuret::find_include_directives(text)) found.push_back(d.lead + d.include);
  return found;
}

// A directive counts when only blanks or a single closed comment stand between the line start and
// the hash sign. Two comments before it, or code before it, rule it out.
TEST(IncludeScan, directives_are_found_at_line_starts_only) {
  const std::vector<std::pair<std::string, std::vector<std::string>>> cases{
      {"#include \"a.h\"\n", {"\"a.h"}},
      {"  \t#  include  <b/c-d_e.h>", {"<b/c-d_e.h"}},
      {"%:include <digraph.h>", {"<digraph.h"}},
      {"// #include <commented.h>\n", {}},
      {"int x; #include <mid.h>\n", {}},
      {"#include <a.h> #include <b.h>\n#include <c.h>\n", {"<a.h", "<c.h"}},
      {"/* note */ #include <after_comment.h>", {"<after_comment.h"}},
      {"  /* spans\n lines */\n\n  #include <after_long_comment.h>", {"<after_long_comment.h"}},
      {"/*a*/ /*b*/ #include <two_comments.h>", {}},
      {"/*\n#include <inside_comment.h>\n*/", {"<inside_comment.h"}},
      {"/*\n/*\n/*\n*/ #include <m.h>\n#include <n.h>", {"<m.h", "<n.h"}},
      {"/* open\n#include <fallback.h>\n", {"<fallback.h"}},
      {"/*/ #include <not_closed.h>", {}},
      {"#include <mixed.h\"", {"<mixed.h"}},
      {"#include <a b.h>", {"<a b.h"}},
      {"#\ninclude\n<split.h>", {"<split.h"}},
      {"#include <unterminated\n#include \"next.h\"", {"\"next.h"}},
      {"#include MACRO\n#include <>\n#include <ok.h>", {"<ok.h"}},
      {"#import <x.h>\n#includes <y.h>", {}},
      {"\r\n#include <crlf.h>\r\n", {"<crlf.h"}},
      {"x\r#include <cr.h>\f#include <ff.h>", {"<cr.h", "<ff.h"}},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(directives(text), expected) << text;
}

TEST(IncludeScan, huge_comments_are_scanned_without_failing) {
  // A comment of at least 650 KiB with no end: the scanner has to give up on finding the close and
  // still report the directive at a later line start, as in the short fallback.h row above.
  std::string unterminated = "/* licence text that never ends\n";
  while (unterminated.size() < 650 * 1024) unterminated += "   some words of a comment line // and more /\n";
  unterminated += "#include <real.h>\n";
  EXPECT_THAT(directives(unterminated), ElementsAre("<real.h"));

  // Here the close exists but lies 5 MiB away, so a matcher that recurses or keeps state per
  // character could exhaust its stack.
  std::string closed = "/*";
  closed.append(5 * 1024 * 1024, 'x');
  closed += "*/\n#include <after.h>\n";
  EXPECT_THAT(directives(closed), ElementsAre("<after.h"));

  // Every line opens a comment that one far close ends: each line start reaches the same close.
  std::string many;
  // 100000 lines of 5 characters make 500000 characters. Searching for the close anew from each
  // line start would read about 250000 characters on average, some 25 billion in all, so the
  // result of one search has to serve the other starts. The directive must still come out once,
  // not once per opening.
  for (int i = 0; i < 100000; ++i) many += "/* x\n";
  many += "*/ #include <shared_close.h>\n";
  EXPECT_THAT(directives(many), ElementsAre("<shared_close.h"));
}

// The check works on text alone, with no preprocessor run, so these rows fix where it leans
// towards yes. Conditions it does not evaluate count as possibly true, while a literal 0 or a
// plain test of a macro unknown to the text and to the platform counts as off.
TEST(IncludeScan, entry_points) {
  // A type has to come before main and a closed parameter list after it: "int main(" fails for
  // lack of the closing parenthesis. Between type and name, capital words such as WINAPI EXPORT
  // pass, but the ordinary word in "int value main() {}" does not. The apostrophes in 1'000'000
  // and in "#error don't" must not open a character literal, or the main behind them would be
  // swallowed. A define counts wherever it stands in the text, even below the #ifdef that asks for
  // it.
  const std::vector<std::pair<std::string, bool>> cases{
      {"int main() { return 0; }", true},
      {"int main(\n  int argc, char** argv)\n{}", true},
      {"auto main() -> int {}", true},
      {"void\r\n\tmain  (void)", true},
      {"#define CATCH_CONFIG_MAIN\n#include <catch.hpp>", true},
      {"#define   BOOST_TEST_MODULE suite", true},
      {"int mainly() {}", false},
      {"intmain() {}", false},
      {"int main", false},
      {"int main(", false},
      {"int x = main (1) ;", false},
      {"static int maintain() { return 1; }", false},
      {"#define CATCH_CONFIG_RUNNER", false},
      // Calling conventions and attributes between the type and the name.
      {"#define MY_CDECL\nint MY_CDECL main(void) { return 0; }", true},
      {"int __cdecl main(int argc, char** argv) {}", true},
      {"int WINAPI EXPORT main() {}", true},
      {"[[maybe_unused]] int main() {}", true},
      {"int [[gnu::used]] main() {}", true},
      {"int __attribute__((used)) main() {}", true},
      {"int __declspec(dllexport) main() {}", true},
      {"int value main() {}", false},
      {"x = y main() {}", false},
      // Comments and literals are not code.
      {"// int main() {}", false},
      {"/* int main() {} */ int f();", false},
      {"const char* sample = \"void main() {\\n}\";", false},
      {"auto s = R\"(int main() { return 0; })\";", false},
      {"auto s = R\"x(\"int main() { )\" })x\"; int f();", false},
      {"auto s = u8R\"(int main() {})\";", false},
      {"char c = '\"'; int main() {}", true},
      {"const char* q = \"a\\\"b\"; int main() {}", true},
      {"int n = 1'000'000; int main() {}", true},
      {"// continued \\\nint main() {}", false},
      {"#error don't\nint main() {}", true},
      {"/* open comment\nint main() {}", false},
      {"// #define CATCH_CONFIG_MAIN\n", false},
      {"const char* d = \"#define BOOST_TEST_MODULE x\";", false},
      {"/* main() */ int main() {}", true},
      {"const char* s = \"int main() {}\"; int main() {}", true},
      // Old drivers kept under a literal #if 0, up to its own #else, #elif or #endif.
      {"#if 0\nint main() {}\n#endif\n", false},
      {"  #  if  0 // the old driver\r\nint main() {}\r\n#endif", false},
      {"#if 0\n#ifdef X\n#else\n#endif\nint main() {}\n#endif", false},
      {"#if 0\n#define CATCH_CONFIG_MAIN\n#endif", false},
      {"#if 0\nint main() {}", false},
      {"#if 0\nold();\n#else\nint main() {}\n#endif", true},
      {"#define X\n#if 0\nold();\n#elif defined(X)\nint main() {}\n#endif", true},
      {"#if 0\nint main() {}\n#endif\nint main() {}", true},
      {"#define X\n#ifdef X\n#if 0\n#endif\nint main() {}\n#endif", true},
      {"#if 0 && X\nint main() {}\n#endif", true},
      {"#if 01\nint main() {}\n#endif", true},
      {"#define X 1\n#if X\nint main() {}\n#endif", true},
      {"/*\n#if 0\n*/\nint main() {}", true},
      {"const char* s = \"\\\n#if 0\";\nint main() {}", true},
      // A self-test main under a macro the text never defines: nothing the build sets turns it on.
      {"#ifdef SOME_TEST_MAIN\nint main(void) { return 0; }\n#endif\n", false},
      {"#ifdef SELF_TEST // built by hand\nint main() {}\n#endif", false},
      {"#ifdef _V_SELFTEST\nint main(void) { return 0; }\n#endif", false},
      {"#if defined(SELF_TEST)\nint main() {}\n#endif", false},
      {"#if defined SELF_TEST\nint main() {}\n#endif", false},
      {"#if SELF_TEST\nint main() {}\n#endif", false},
      {"#ifndef SELF_TEST\n#else\nint main() {}\n#endif", false},
      {"#ifdef OUTER\n#ifndef INNER\nint main() {}\n#endif\n#endif", false},
      {"#ifdef CHECK_MAIN\n#define CATCH_CONFIG_MAIN\n#endif", false},
      {"#ifdef SELF_TEST\n#else\nint main() {}\n#endif", true},
      {"#ifndef NO_MAIN\nint main() {}\n#endif", true},
      {"#if !defined(NO_MAIN)\nint main() {}\n#endif", true},
      {"#define SELF_TEST\n#ifdef SELF_TEST\nint main() {}\n#endif", true},
      {"#ifdef SELF_TEST\nint main() {}\n#endif\n#define SELF_TEST\n", true},
      // The compiler's, the platform's and the build type's macros, and conditions not evaluated.
      {"#ifdef _WIN32\nint main() {}\n#endif", true},
      {"#if defined(__APPLE__)\nint main() {}\n#endif", true},
      {"#ifdef _POSIX_VERSION\nint main() {}\n#endif", true},
      {"#ifdef _MSC_VER\nint main() {}\n#endif", true},
      {"#ifdef linux\nint main() {}\n#endif", true},
      {"#ifdef NDEBUG\nint main() {}\n#endif", true},
      {"#ifdef EMSCRIPTEN\nint main() {}\n#endif", true},
      {"#if defined(A) && defined(B)\nint main() {}\n#endif", true},
      {"#if VERSION > 2\nint main() {}\n#endif", true},
      // A main in a macro's body is code only where the macro is used.
      {"#define RUN_ALL() int main() { return 0; }\n", false},
      {"#define RUN_ALL() \\\n  int main(void) { return 0; }\n", false},
      {"#define RUN_ALL() run()\nint main() { RUN_ALL(); }\n", true},
  };
  // The row's text is streamed into the failure message, since the loop gives no other hint of
  // which case broke.
  for (const auto& [text, expected] : cases) EXPECT_EQ(lacuret::has_entry_point(text), expected) << text;
}

// A file that defines a macro before including a source takes part of it when the macro hides some of the source's
// definitions: that part is compiled with the source on its own. A part the macro only adds to, or hides no
// definition of, is no such case.
TEST(IncludeScan, partial_includes) {
  // With DEFS_ONLY defined, step stays and api disappears, so an includer that defines it gets
  // only part of this source.
  const std::string core =
      "static int step(int x) { return x; }\n#ifndef DEFS_ONLY\nint api(void) { return step(1); }\n#endif\n";
  // Each row holds the source text, the macros its includer has defined, and whether those macros
  // hide a definition. In the last row the braces sit in a comment, a string and a macro body, so
  // none of them counts as a definition. Code under #if 0 is hidden from everyone, whatever the
  // includer defines, and therefore gives false.
  const std::vector<std::tuple<std::string, std::vector<std::string>, bool>> cases{
      {core, {"DEFS_ONLY"}, true},
      {core, {"OTHER", "DEFS_ONLY"}, true},
      {core, {}, false},
      {core, {"OTHER"}, false},
      {"#ifdef DEFS_ONLY\n#else\nint api(void) { return 1; }\n#endif\n", {"DEFS_ONLY"}, true},
      {"#if !defined(DEFS_ONLY)\nstruct s { int x; };\n#endif\n", {"DEFS_ONLY"}, true},
      // Only includes hidden: a unity file's part that the unity file spares them.
      {"#ifndef UNITY\n#include \"common.h\"\n#endif\nint f(void) { return 0; }\n", {"UNITY"}, false},
      // The includer turns a part on: a template source of colour conversions.
      {"#ifdef RGB_ALPHA\nvoid put(char* out) { out[3] = 0; }\n#endif\n", {"RGB_ALPHA"}, false},
      {"#if 0\nint old(void) { return 0; }\n#endif\n", {"X"}, false},
      {"#ifndef DEFS_ONLY\n/* { */ const char* s = \"{\";\n#define BLOCK {\n#endif\n", {"DEFS_ONLY"}, false},
  };
  for (const auto& [text, macros, expected] : cases)
    EXPECT_EQ(lacuret::hides_code_from_includer(text, macros), expected) << text;

  // Only macros still defined at the point of the include matter: A is undefined again before it
  // and C comes after it, which leaves B. A file that is not included at all yields an empty list.
  const std::string includer = "#define A 1\n#define B\n#undef A\n#include \"core.c\"\n#define C\n";
  EXPECT_THAT(lacuret::macros_defined_before(includer, "core.c"), ElementsAre("B"));
  EXPECT_THAT(lacuret::macros_defined_before(includer, "other.c"), IsEmpty());
  EXPECT_THAT(lacuret::macros_defined_before("/*\n#define A\n*/\n#include <core.c>\n", "core.c"), IsEmpty());
}

// A throwaway project on disk together with the scan map built from it. The member order matters:
// root is initialized from home, so home has to be declared before it.
struct scanned_project {
  isolated_home home;
  fs::path root = home.work();
  scan_map_t map;

  // The relative path serves both as the place on disk and as the key in the map. The result of
  // the registration is dropped, so a name that is not a source file gets written but leaves no
  // entry, as notes.txt shows below.
  void add(const std::string& relative, const std::string& text) {
    kuzo_scan_file_info::add_to_bag_if_source_file(map, isolated_home::write(root, relative, text), relative);
  }
  kuzo_scan_file_info& at(const std::string& relative) { return map.at(relative); }
  // Each entry looks for its targets in the whole map, so a file added after this call cannot be
  // found by the entries already analyzed. Passing false records the include names without
  // resolving them.
  void analyze(bool link = true) {
    for (auto& [key, info] : map) info.analyze_and_link(map, link);
  }
};

// One project carries several independent cases, each in its own folders: src, third and include
// for the choice of the nearest file, lib and up for relative names, dot for a name that merely
// starts with a dot.
TEST(IncludeScan, includes_resolve_to_the_nearest_file_and_give_include_roots) {
  scanned_project p;
  p.add("src/a.cpp", "#include \"util.h\"\n");
  p.add("src/b.cpp", "#include <util.h>\n");
  p.add("src/util.h", "");
  p.add("src/x.cpp", "#include <foo/bar.h>\n");
  p.add("third/y.cpp", "#include <foo/bar.h>\n");
  p.add("include/foo/bar.h", "");
  p.add("third/foo/bar.h", "");
  p.add("lib/y.cpp", "#include \"./x.h\"\n");
  p.add("lib/z.cpp", "#include <./x.h>\n");
  p.add("lib/x.h", "");
  p.add("up/a/b.cpp", "#include \"../u.h\"\n");
  p.add("up/a/b/c.cpp", "#include \"../../u.h\"\n");
  p.add("up/u.h", "");
  p.add("dot/k.cpp", "#include <.config.h>\n#include <missing.h>\n");
  p.add("dot/.config.h", "");
  p.add("notes.txt", "");
  p.analyze();

  EXPECT_EQ(p.map.count("notes.txt"), 0u);
  EXPECT_THAT(p.at("src/a.cpp").links, ElementsAre(&p.at("src/util.h")));
  // The matcher ignores order, so the test does not depend on which including file is analyzed
  // first.
  EXPECT_THAT(p.at("src/util.h").included_by, UnorderedElementsAre(&p.at("src/a.cpp"), &p.at("src/b.cpp")));
  // Two files include util.h under the same spelling, and the spelling is kept once.
  EXPECT_THAT(p.at("src/util.h").included_as, ElementsAre("util.h"));
  // Only the angle form from src/b.cpp needs a root; the quote form from the same folder does not.
  EXPECT_THAT(p.at("src/util.h").include_roots, ElementsAre("src/"));
  // Same distance from src/x.cpp: the smaller key wins; from third/y.cpp the neighbour is nearer.
  EXPECT_THAT(p.at("src/x.cpp").links, ElementsAre(&p.at("include/foo/bar.h")));
  // The root is what remains of the key once the include text is cut from its end:
  // include/foo/bar.h without foo/bar.h leaves "include/", slash included.
  EXPECT_THAT(p.at("include/foo/bar.h").include_roots, ElementsAre("include/"));
  EXPECT_THAT(p.at("third/y.cpp").links, ElementsAre(&p.at("third/foo/bar.h")));
  EXPECT_THAT(p.at("third/foo/bar.h").include_roots, ElementsAre("third/"));
  // For a name starting with "./" the root comes from the including file's folder instead, so here
  // it has no trailing slash.
  EXPECT_THAT(p.at("lib/x.h").include_roots, ElementsAre("lib"));
  EXPECT_THAT(p.at("lib/x.h").included_by, UnorderedElementsAre(&p.at("lib/y.cpp"), &p.at("lib/z.cpp")));
  // Two files at different depths reach up/u.h, and exactly one root may come of it.
  EXPECT_THAT(p.at("up/u.h").include_roots, ElementsAre("up/a"));
  EXPECT_THAT(p.at("dot/.config.h").include_roots, ElementsAre("dot/k.cpp"));
  // A name that matches no file in the project stays in includes, but adds nothing to links.
  EXPECT_THAT(p.at("dot/k.cpp").includes, ElementsAre(".config.h", "missing.h"));
  EXPECT_THAT(p.at("dot/k.cpp").links, ElementsAre(&p.at("dot/.config.h")));
}

TEST(IncludeScan, suffix_match_root_and_root_of_the_project_itself) {
  scanned_project p;
  p.add("src/x.cpp", "#include <foo/bar.h>\n#include <top.h>\n");
  p.add("myfoo/bar.h", "");
  p.add("top.h", "");
  p.analyze();
  // The match is on the end of the key's text, not on whole folder names: myfoo/bar.h ends in
  // foo/bar.h, and the "my" left over becomes the root.
  EXPECT_THAT(p.at("myfoo/bar.h").include_roots, ElementsAre("my"));
  // Here the include text equals the whole key and nothing is left over, so the root is written as
  // "." rather than as an empty string.
  EXPECT_THAT(p.at("top.h").include_roots, ElementsAre("."));
}

// An include starting with "./" or "../" names the one file it reaches from the including file's folder, as the
// compiler joins it: not a nearer file of the same name, and nothing when that file is not in the project.
TEST(IncludeScan, relative_includes_name_the_file_joined_to_the_including_folder) {
  scanned_project p;
  // From a/b the first include joins to c/h.hpp, which exists. The second joins to a/b/g.hpp,
  // which does not, although a/g.hpp lies one folder up. The third climbs one level above the
  // project, so the out.hpp at its top is a different file.
  p.add("a/b/x.cpp", "#include \"../../c/h.hpp\"\n#include \"./g.hpp\"\n#include \"../../../out.hpp\"\n");
  p.add("a/h.hpp", "");
  p.add("c/h.hpp", "");
  p.add("a/g.hpp", "");
  p.add("out.hpp", "");
  p.analyze();
  // The exact match on one link also proves that ./g.hpp was not linked to a/g.hpp.
  EXPECT_THAT(p.at("a/b/x.cpp").links, ElementsAre(&p.at("c/h.hpp")));
  EXPECT_THAT(p.at("a/h.hpp").included_by, IsEmpty());
  EXPECT_THAT(p.at("out.hpp").included_by, IsEmpty());
}

// Entry points are still detected in this mode, in headers as well as in implementation files. In
// an HTML page only the content of a script marked as C++ is taken as code, so the same main
// inside a paragraph does not count.
TEST(IncludeScan, without_linking_only_includes_are_recorded) {
  scanned_project p;
  p.add("src/main.cpp", "#include <util.h>\nint main() {}\n");
  p.add("src/util.h", "int main();\n");
  p.add("src/harness.h", "int main() { return 0; }\n");
  p.add("web/page.html", "<script type=\"text/c++\">int main(){}</script>");
  p.add("web/plain.html", "<p>int main() {}</p>");
  p.analyze(false);
  EXPECT_THAT(p.at("src/main.cpp").includes, ElementsAre("util.h"));
  EXPECT_THAT(p.at("src/main.cpp").links, IsEmpty());
  EXPECT_THAT(p.at("src/util.h").include_roots, IsEmpty());
  EXPECT_TRUE(p.at("src/main.cpp").has_main);
  EXPECT_FALSE(p.at("src/util.h").has_main) << "a declaration";
  EXPECT_TRUE(p.at("src/harness.h").has_main);
  EXPECT_TRUE(p.at("web/page.html").has_main);
  EXPECT_FALSE(p.at("web/plain.html").has_main);
}

// The return value says whether the name is that of a source file, not whether an entry was
// inserted: the second call returns true although the map keeps the first path. The names are
// judged without the files existing on disk.
TEST(IncludeScan, first_file_added_under_a_key_stays) {
  scan_map_t map;
  EXPECT_TRUE(kuzo_scan_file_info::add_to_bag_if_source_file(map, "/one/a.hpp", "a.hpp"));
  EXPECT_TRUE(kuzo_scan_file_info::add_to_bag_if_source_file(map, "/two/a.hpp", "a.hpp"));
  EXPECT_FALSE(kuzo_scan_file_info::add_to_bag_if_source_file(map, "/one/A.CPP", "A.CPP"));
  EXPECT_FALSE(kuzo_scan_file_info::add_to_bag_if_source_file(map, "/one/Makefile", "Makefile"));
  // An assertion rather than an expectation, so the test ends here if the entry count is wrong
  // instead of going on to look up the key.
  ASSERT_EQ(map.size(), 1u);
  EXPECT_EQ(map.at("a.hpp").path, "/one/a.hpp");
  EXPECT_EQ(map.at("a.hpp").kind, lacuret::kuzo_scan_file_type::header);
}
TEST(IncludeScan, file_kinds_follow_the_extension_exactly) {
  using kind = lacuret::kuzo_scan_file_type;
  // Case matters: a.C is an implementation file while a.CPP is nothing. Only the part after the
  // last dot decides, so x.tar.h is a header and a.h.bak is not. A leading dot starts a hidden
  // name rather than an extension, so ".h" has no kind while ".hidden.hpp" has one.
  const std::vector<std::pair<std::string, std::optional<kind>>> cases = {
      {"a.cpp", kind::implementation}, {"page.html", kind::implementation}, {"a.hh", kind::header},
      {"x.tar.h", kind::header},       {".hidden.hpp", kind::header},       {"..h", kind::header},
      {"a.C", kind::implementation},   {"a.c++", kind::implementation},     {"a.cp", kind::implementation},
      {".h", std::nullopt},            {"a.CPP", std::nullopt},             {"a.h.bak", std::nullopt},
      {"noext", std::nullopt},         {"..", std::nullopt},                {"a.", std::nullopt},
  };
  for (const auto& [name, expected] : cases) {
    EXPECT_EQ(lacuret::scan_file_kind_of_name(name), expected) << name;
    // The path overload must agree with the one taking a bare name, whatever folder stands in
    // front.
    EXPECT_EQ(lacuret::scan_file_kind(fs::path("dir") / name), expected) << name;
  }
}

// Source lists are kept as text in the order path objects would give them, so recipes and summaries list them as
// they always did.
TEST(IncludeScan, paths_as_text_sort_and_split_like_path_objects) {
  // Paths compare component by component, which plain text order gets wrong for characters below
  // the slash. As text "a-c" sorts before "a/b", because '-' is smaller than '/'. As paths "a/b"
  // comes first, because its first component "a" is a prefix of "a-c". The names with dots,
  // hyphens and spaces probe this at several depths, and the non-ASCII name checks that bytes
  // compare as unsigned.
  const std::vector<std::string> paths{
      "a/b", "a-c", "a.c", "a", "ab", "a/b/c", "/x", "/x/y", "/x-y", "a b/c", "A/b", "a/B", "../src/a.cpp",
      "../src-x/a.cpp", "../src/a-b.cpp", "../src/a/b.cpp", "src/\xc3\xa9.cpp", "src/z.cpp", ""};
  std::vector<std::string> as_text = paths;
  // No two entries are equal, so the sorted order is unique and the two results can be compared
  // whole even though std::sort is not stable.
  std::sort(as_text.begin(), as_text.end(), lacuret::path_order());
  std::vector<fs::path> as_paths(paths.begin(), paths.end());
  std::sort(as_paths.begin(), as_paths.end());
  // Each path converts implicitly to its native string, which is a std::string on POSIX systems.
  EXPECT_EQ(as_text, std::vector<std::string>(as_paths.begin(), as_paths.end()));

  // The edge cases are a bare name, whose parent is empty, and a file directly below the root:
  // "/c.cpp" gives "/", keeping the slash, while "/x/c.cpp" gives "/x" without one.
  for (const std::string p : {"a/b/c.cpp", "c.cpp", "/c.cpp", "/x/c.cpp", "a b/c", ""})
    EXPECT_EQ(lacuret::parent_of(p), fs::path(p).parent_path().native()) << p;
}
}  // namespace
