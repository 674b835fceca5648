/*
 * Holds ignore_rule_list to libgit2's answers. own_answers and scratch_repository::libgit2_answers
 * get the same rules, paths, case setting and exclude file, and their answers must be equal, first
 * on written tables, then on lists drawn from a fixed seed. Rules that libgit2 would loop or crash
 * on must not reach it: libgit2_can_take filters the drawn ones, and the last tests compare the
 * list with answers written by hand. Rules are added in order, since a later match overrides an
 * earlier one.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "convention/ignore/ignore_rule_list.hpp"
#include "convention/ignore/kuzoignore.hpp"
#include "convention/ignore/wildcard_match.hpp"
#include "qeb/file.hpp"
#include "qeb/libgit2.hpp"
#include "qeb/libgit2_api.hpp"
#include "tests/convention/isolated_home.hpp"

namespace {
namespace fs = std::filesystem;
using kuzo_test::isolated_home;
using lacuret::ignore_rule_list;

// A scratch repository made by an engine, as every build makes it, whose handles libgit2 answers with; set to
// fold the case of letters with `ignore_case`.
struct scratch_repository {
  // The order of the members counts: `root` is worked out from `home` and `repository` from
  // `root`.
  isolated_home home;
  fs::path root = home.work() / "proj";
  fs::path repository = root / "build" / ".kuzostore";

  // The rule "*.not-plain" holds a wildcard, so the question asked of the engine starts libgit2,
  // which makes the repository on disk. Settings and exclude file are written after that and
  // before libgit2_answers opens a handle, so the handle sees them.
  explicit scratch_repository(bool ignore_case = false, const std::string& exclude_file = "") {
    fs::create_directories(root / "build");
    std::vector<std::string> rules{"*.not-plain"};
    const std::string target = "linux-cxx17";
    lacuret::kuzoignore_t engine(fs::canonical(root), rules, target);
    engine.is_ignored("a.cpp", lacuret::path_kind::file);
    const fs::path config = repository / "config";
    // The line is appended, so it falls into the last section of the config; it counts as
    // core.ignorecase as long as that section is [core].
    if (ignore_case)
      qeb::file::from_string(config.string(), qeb::file::to_string(config.string()) + "\tignorecase = true\n");
    if (!exclude_file.empty()) {
      fs::create_directories(repository / "info");
      qeb::file::from_string((repository / "info" / "exclude").string(), exclude_file);
    }
    qeb::libgit2::init();
  }
  ~scratch_repository() { qeb::libgit2::shutdown(); }

  // libgit2's answers for one list of rules, from a handle of its own: its rules start from libgit2's defaults.
  std::vector<bool> libgit2_answers(const std::vector<std::string>& rules,
                                    const std::vector<std::string>& paths) const {
    const auto& git = qeb::libgit2::api();
    git_repository* handle = nullptr;
    // NO_DOTGIT takes the path as the repository itself instead of adding "/.git", and NO_SEARCH
    // keeps libgit2 from climbing to a repository further up. A failed open gives an empty list,
    // which then fails the caller's comparison.
    EXPECT_EQ(git.repository_open_ext(&handle, repository.c_str(),
                                      GIT_REPOSITORY_OPEN_NO_DOTGIT | GIT_REPOSITORY_OPEN_NO_SEARCH, ""),
              0);
    std::vector<bool> answers;
    if (handle == nullptr) return answers;
    for (const auto& rule : rules) git.ignore_add_rule(handle, rule.c_str());
    for (const auto& path : paths) {
      int ignored = 0;
      git.ignore_path_is_ignored(&ignored, handle, path.c_str());
      answers.push_back(ignored != 0);
    }
    git.repository_free(handle);
    return answers;
  }
};

// The exclude file goes in first, so that the rules after it can override it. Answers come back in
// the order of `paths`, as libgit2_answers gives them.
std::vector<bool> own_answers(const std::vector<std::string>& rules, const std::vector<std::string>& paths,
                              bool ignore_case = false, const std::string& exclude_file = "") {
  ignore_rule_list list(ignore_case);
  list.add(exclude_file, true);
  for (const auto& rule : rules) list.add(rule);
  std::vector<bool> answers;
  for (const auto& path : paths) answers.push_back(list.is_ignored(path));
  return answers;
}

// Brackets and written-out line ends keep a trailing blank, "\r" or "\n" visible in a failure
// message.
std::string shown(const std::vector<std::string>& rules) {
  std::string text;
  for (const auto& rule : rules) {
    text += " [";
    for (const char c : rule)
      text += c == '\n' ? std::string("\\n") : c == '\r' ? std::string("\\r") : std::string(1, c);
    text += "]";
  }
  return text;
}

// Each list is asked every path; a row's answers must be libgit2's, path by path.
TEST(IgnoreRuleList, answers_as_libgit2_on_a_table_of_rules_and_paths) {
  // The rules of one row work together, the later winning: with "*.o" and "!keep.o", "sub/x.o" is
  // ignored and "sub/keep.o" is not. A rule written "\\*" here is a backslash and a star, which
  // matches a plain "*".
  const std::vector<std::vector<std::string>> lists{
      {"*.o"},
      {"*.o", "!keep.o"},
      {"*.o", "!sub/keep.o"},
      {"sub/*.o", "!keep.o"},
      {"build", "!build/x.cpp"},
      {"/build", "!build"},
      {"build/"},
      {"/build/"},
      {"src/**/gen/"},
      {"a/**/b"},
      {"**/b"},
      {"a/**"},
      {"a**b"},
      {"a/*/c"},
      {"a/*"},
      {"*/b"},
      {"?.cpp"},
      {"[ab].cpp", "[!a]x", "[^b]y"},
      {"[a-c]*", "![b]*"},
      {"[[:digit:]]*", "[[:upper:]][[:lower:]]"},
      {"[]a]", "[a-]", "[[:bogus:]]", "[[:]"},
      {"\\*", "\\!x", "\\#y"},
      {"x\\y", "b\\", "b\\\\\\"},
      {"a\\ ", "c\\\\ ", "d  ", "e\\  "},
      {"a b", "\tc"},
      {"#comment", "!#x"},
      {"f\r", "g\r\r"},
      {"*"},
      {"."},
      {"*", "!keep.o"},
      {"!.git"},
      {".git/"},
      {"a\nb", "c\n\n!a"},
      {"/"},
      {"//"},
      {"src/../x"},
      {"*a*b"},
      {"**/**/x"},
      {"x/ab[!z]b"},
      {"*.O", "!KEEP.o"},
      {"Build/", "A/**/B"},
      {"[A-Z]*", "[a-c]x"},
      {"[A]", "\\B", "[[:upper:]]y", "[[:lower:]]1"},
      // "**" spanning directories: the directories above a path are told in one pass over it.
      {"**/gen/"},
      {"x/**/y/"},
      {"**/x/**"},
      {"a/**/b/**/c"},
      {"*/**/c"},
      {"**/b/*"},
      {"a\\/**/b", "**\\/d"},
      {"a[/]b/**", "**/[!a]/c"},
      {"**/a/**", "!a/**/b/"},
      {"**/a/**/", "!**/c"},
  };
  // A trailing "/" asks about a folder, so that rules such as "build/", which match folders alone,
  // are asked both ways. The two long paths at the end put many folders above the match.
  const std::vector<std::string> paths{
      "a.o", "keep.o", "sub/keep.o", "sub/x.o", "sub/deep/keep.o", "build", "build/x.cpp", "build/", "x/build/y",
      "src/gen/x", "src/a/gen/x", "src/gen", "a/b", "a/x/b", "a/x/y/b", "b", "x/b", "a/x", "ab", "axb", "a/xb",
      "a/b/c", "a/x/c", "x.cpp", "a.cpp", "ab.cpp", "bx", "ax", "ay", "by", "b1", "c1", "1a", "Ab", "]", "-", "[",
      "*", "x", "!x", "#y", "xy", "x\\y", "b", "b\\", "a ", "c\\", "d", "e ", "a b", "\tc", "#comment", "#x", "f",
      "f\r", "g\r", ".git", "src/.git/x", ".", "..", "a/./b", "c", "a//b", "x/..", "a/x/y/z", "y/x", "/x", "src/x",
      "aab", "x/y/x", "x/ab/b", "x/abxb", "A.O", "KEEP.O", "Sub/Keep.o", "BUILD/x", "Build", "Build/", "a/X/b",
      "A", "B", "Ax", "Y", "Xy", "L1", "a/b/c/d", "x/a/b/c", "a/x/b/y/c", "src/gen/a/b", "x/gen/y/z", "x/y/z/b/w",
      "x/q/y/f.cpp", "x/y/y/", "a/b/x/c/d", "q/a/b/c/d", "A/b/C", "X/Gen/y", "a/d/c",
      "x/x/x/x/x/x/x/x/x/x/x/x/x/x/x/x/x/x/gen/y/z", "a/a/a/a/a/a/a/a/a/a/a/a/a/a/a/a/a/a/b/c/",
  };
  for (const bool ignore_case : {false, true}) {
    scratch_repository scratch(ignore_case);
    for (const auto& rules : lists) {
      ignore_rule_list list;
      for (const auto& rule : rules) list.add(rule);
      EXPECT_FALSE(list.beyond_libgit2()) << shown(rules);
      EXPECT_EQ(own_answers(rules, paths, ignore_case), scratch.libgit2_answers(rules, paths))
          << shown(rules) << (ignore_case ? " ignoring case" : "");
    }
  }
}

// The scratch repository's exclude file decides where no rule given matches.
TEST(IgnoreRuleList, answers_as_libgit2_with_an_exclude_file) {
  const std::string exclude = "*.gen\n!keep.gen\nout/\n/top\nSub/**/*.O\n";
  const std::vector<std::vector<std::string>> lists{
      {}, {"!a.gen"}, {"x.gen"}, {"*.o"}, {"out/keep"}, {"!out/"}, {"top/x", "!top"}, {"!*.gen"}, {"!sub/x.o"}};
  const std::vector<std::string> paths{"a.gen", "keep.gen", "sub/x.gen", "out", "out/", "out/x", "top", "top/x",
                                       "sub/top", "a.o", "x.gen", "sub/x.o", "Sub/a/X.o", "A.GEN"};
  for (const bool ignore_case : {false, true}) {
    scratch_repository scratch(ignore_case, exclude);
    for (const auto& rules : lists)
      EXPECT_EQ(own_answers(rules, paths, ignore_case, exclude), scratch.libgit2_answers(rules, paths))
          << shown(rules) << (ignore_case ? " ignoring case" : "");
  }
}

// Whether libgit2 can answer a rule at all: it loops for ever or crashes on some; one that only costs it a power of
// the path's length is answered on short paths.
bool libgit2_can_take(const std::string& rule) {
  for (std::size_t start = 0; start < rule.size();) {
    // A drawn rule may hold line breaks, and each of its lines is judged alone. min turns a
    // missing line break into the end of the text: "a\n*b" gives "a", then "*b" with end 4, and
    // start 5 ends the loop.
    const auto end = std::min(rule.find('\n', start), rule.size());
    const std::string line = rule.substr(start, end - start);
    ignore_rule_list alone;
    alone.add(line);
    // With three or more runs of stars the line is taken to be just slow; with fewer, what puts it
    // beyond libgit2 is taken to be a loop or a crash.
    if (alone.beyond_libgit2() && lacuret::star_runs(line) < 3) return false;
    start = end + 1;
  }
  return true;
}

// Lists drawn from pieces of the syntax, the same every run: they reach combinations no table thinks of.
TEST(IgnoreRuleList, answers_as_libgit2_on_generated_rules) {
  const std::vector<std::string> pieces{
      "a", "b", "ab", "/", "/", "*", "*", "**", "?", "[ab]", "[!a]", "[a-c]", "[[:alpha:]]", "[]a]", "[",
      "]", "\\", "\\*", "\\ ", " ", "\t", "\r", ".", ".git", "!", "#", "-", "**/", "/**", "x.cpp", "\n",
      "A", "B", "[A-C]", "[[:upper:]]", "\\A", ".GIT"};
  const std::vector<std::string> elements{"a", "b", "ab", "ba", "aab", "a.cpp", "x.cpp", ".git", ".", "a b",
                                          "*", "[", "\\", "A", "]", "#a", "!a", "AB", "bA", "X.CPP", ".Git"};
  for (const bool ignore_case : {false, true}) {
    // mt19937 gives the same numbers for a seed on every standard library, and `%` keeps that
    // where a distribution object would not. Seeding inside the loop draws the same lists for both
    // case settings.
    std::mt19937 random(20240611);
    const auto pick = [&random](const std::vector<std::string>& from) { return from[random() % from.size()]; };
    scratch_repository scratch(ignore_case);
    std::size_t beyond = 0;  // lists that kuzo answers itself, libgit2 being too slow on long paths
    for (int round = 0; round < 1500; ++round) {
      std::vector<std::string> rules;
      for (auto count = 1 + random() % 4; count > 0; --count) {
        std::string rule;
        for (auto length = 1 + random() % 6; length > 0; --length) rule += pick(pieces);
        // Refused rules are dropped rather than drawn again, so a round may run with fewer rules,
        // or none.
        if (libgit2_can_take(rule)) rules.push_back(rule);
      }
      std::vector<std::string> paths;
      for (int i = 0; i < 10; ++i) {
        std::string path = pick(elements);
        for (auto depth = random() % 3; depth > 0; --depth) path += "/" + pick(elements);
        paths.push_back(random() % 8 == 0 ? path + "/" : path);
      }
      ignore_rule_list list;
      for (const auto& rule : rules) list.add(rule);
      beyond += list.beyond_libgit2() ? 1 : 0;
      ASSERT_EQ(own_answers(rules, paths, ignore_case), scratch.libgit2_answers(rules, paths))
          << shown(rules) << (ignore_case ? " ignoring case" : "");
    }
    // Guards the generator: if the filter let no slow rule through, this test would pass without
    // reaching them.
    EXPECT_GT(beyond, 20u);
  }
}

// Rules on which libgit2 takes minutes, loops for ever or crashes are answered by the list alone.
TEST(IgnoreRuleList, rules_that_hold_libgit2_up_are_answered_here) {
  // Sixty letters "a" without a "b" force a backtracking matcher to try the ways of sharing them
  // out among nine stars before it can say no.
  const std::string many_a(60, 'a');
  struct row {
    std::vector<std::string> rules;
    bool beyond;
    std::vector<std::pair<std::string, bool>> answers;
  };
  // The last row is the contrast: two runs of stars do not put a list beyond libgit2. The second
  // row's rule ends in "/", so it takes a file through the folder above it but not a file of that
  // name.
  const std::vector<row> rows{
      {{"*a*a*a*a*a*a*a*a*b"},
       true,
       {{many_a, false}, {many_a + "b", true}, {"dir/" + many_a + ".cpp", false}, {"dir/" + many_a + "b", true}}},
      {{"src/**/*a*a*a*a*a*a*a*a*b/"}, true, {{"src/x/" + many_a + "b/f.cpp", true}, {"src/" + many_a + "b", false}}},
      {{"\vfoo", "bar"}, true, {{"foo", false}, {"bar", true}}},
      {{"*.o", "!\\"}, true, {{"a.o", true}, {"a.cpp", false}}},
      {{"*.o", "!\\/"}, true, {{"a.o", true}}},
      {{"*.o", "a*b*"}, false, {{"a.o", true}, {"axb", true}}},
  };
  for (const auto& r : rows) {
    ignore_rule_list list;
    for (const auto& rule : r.rules) list.add(rule);
    EXPECT_EQ(list.beyond_libgit2(), r.beyond) << shown(r.rules);
    for (const auto& [path, ignored] : r.answers)
      EXPECT_EQ(list.is_ignored(path), ignored) << shown(r.rules) << " " << path;
  }
}

// Thousands of "*" take no deeper stack than one: the answers come, and as fast as the text runs out.
TEST(IgnoreRuleList, a_rule_of_thousands_of_wildcards_is_answered) {
  // The whole rule needs at least 5000 letters "a" and a final "b": 6000 and a "b" match, 30 are
  // too few, and 5000 without the "b" fail at the very end.
  std::string rule;
  for (int i = 0; i < 5000; ++i) rule += "*a";
  ignore_rule_list list;
  list.add(rule + "*b");
  EXPECT_TRUE(list.is_ignored(std::string(6000, 'a') + "b"));
  EXPECT_FALSE(list.is_ignored(std::string(30, 'a') + "b"));
  EXPECT_FALSE(list.is_ignored(std::string(5000, 'a')));
}
}  // namespace
