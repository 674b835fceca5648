/*
 * Checks how kuzoignore_t gathers ignore rules and answers with them. Building an engine appends
 * to the caller's list the fixed top-level folders and the rules of the ignore files it finds;
 * rules added to the list later count once commit_ignorerules_to_gitignore_engine is called.
 * matcher_started tells whether libgit2 was used, and the later tests rest on it: plain rules,
 * kept answers, rules that would hold libgit2 up and very deep paths must be answered without it,
 * and as it would answer. The projects lie in an isolated home, so the user's own files play no
 * part.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "convention/base/cache_text.hpp"
#include "convention/ignore/ignore_rules.hpp"
#include "convention/ignore/kuzoignore.hpp"
#include "distro/distro.hpp"
#include "qeb/file.hpp"
#include "tests/convention/isolated_home.hpp"

namespace {
namespace fs = std::filesystem;
using kuzo_test::isolated_home;
using testing::ElementsAre;

TEST(IgnoreRules, each_line_becomes_a_project_relative_rule) {
  struct line_case {
    std::string line;
    // Folder of the ignore file relative to the project; "." is the project itself, and it may
    // lead out of it, as "../home" does.
    std::string base;
    std::string rule;
  };
  // Comments and blank lines give an empty rule instead of none. Leading blanks go, but a trailing
  // "\r" stays part of the rule.
  const std::vector<line_case> cases{
      {"gen/", "src", "src/**/gen/"},
      {"/gen", "src", "src/gen"},
      {"*.o", "a/b", "a/b/**/*.o"},
      {"#x", "src", ""},
      {"#x", ".", ""},
      {"", "src", ""},
      {" \t ", ".", ""},
      {"  \tgen/", "src", "src/**/gen/"},
      {"  bench/", ".", "bench/"},
      {"gen/\r", "src", "src/**/gen/\r"},
      {"/gen", ".", "/gen"},
      {"!keep.o", "sub", "!sub/**/keep.o"},
      {"!/x", "sub", "!sub/x"},
      {"!keep.o", ".", "!keep.o"},
      {"x", "../home", "../home/**/x"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(lacuret::get_transformed_line_from_qvvvkignore(c.line, c.base), c.rule)
        << "line '" << c.line << "' in " << c.base;
}

TEST(IgnoreRules, a_file_gives_one_rule_per_line_for_its_directory) {
  isolated_home home;
  const auto project = home.work();
  // Five lines, the last without a line break, give five rules, empty ones included, so the
  // position of a rule is the number of its line.
  isolated_home::write(project, "src/.kuzoignore", "gen/\n\n#c\n/x\nlast");
  EXPECT_THAT(lacuret::add_kuzoignore(project / "src", project), ElementsAre("src/**/gen/", "", "", "src/x", "src/**/last"));
  isolated_home::write(project, ".kuzoignore", "a\n");
  EXPECT_THAT(lacuret::add_kuzoignore(project, project), ElementsAre("a", ""));
  EXPECT_THROW(lacuret::add_kuzoignore(project / "nowhere", project), std::runtime_error);
}

// Both files hold the user's and the distribution's rules for every project: they apply as the project's own
// top-level ignore file would, wherever they lie.
TEST(IgnoreRules, tool_home_rules_come_before_distribution_rules_and_a_directory_is_not_read) {
  isolated_home home;
  const auto project = home.work();
  // A value shared by the whole process, which here names the folder of the tool home that holds
  // the distribution's file; it is put back at the end so that other tests see what they had.
  const auto saved_id = lacuret::distro::QVVK_ID;
  lacuret::distro::QVVK_ID = "abcdef1";
  EXPECT_TRUE(lacuret::get_general_ignore_rule(project).empty());

  fs::create_directories(home.tool_home_dir() / ".kuzoignore");
  EXPECT_FALSE(lacuret::kuzoignore_exists_in(home.tool_home_dir()));
  EXPECT_TRUE(lacuret::get_general_ignore_rule(project).empty());

  isolated_home::write(home.tool_home_dir(), "abcdef1/.kuzoignore", "from-distro");
  fs::remove(home.tool_home_dir() / ".kuzoignore");
  isolated_home::write(home.tool_home_dir(), ".kuzoignore", "from-home");
  // The order decides conflicts: the last matching rule wins, so the distribution's file can
  // override the one in the tool home.
  EXPECT_THAT(lacuret::get_general_ignore_rule(project), ElementsAre("from-home", "from-distro"));
  std::vector<std::string> rules;
  const std::string target = "linux-cxx17";
  const lacuret::kuzoignore_t engine(fs::canonical(project), rules, target);
  EXPECT_TRUE(engine.is_ignored("src/from-home/a.cpp", lacuret::path_kind::file));
  EXPECT_TRUE(engine.is_ignored("from-distro", lacuret::path_kind::file));
  EXPECT_FALSE(engine.is_ignored("src/a.cpp", lacuret::path_kind::file));
  lacuret::distro::QVVK_ID = saved_id;
}
}  // namespace

namespace {
using lacuret::kuzoignore_t;

// A project with ignore files in places an engine reads and in places it must pass over. The
// engine refers to `rules` and `target` instead of copying them, so this object has to outlive the
// engines made from it; `rules` begins with one rule of the caller's own.
struct engine_project {
  isolated_home home;
  fs::path root = home.work() / "proj";
  std::vector<std::string> rules{lacuret::get_transformed_line_from_qvvvkignore("bench/", ".")};
  std::string target = "linux-cxx17";

  engine_project() {
    isolated_home::write(root, "src/.kuzoignore", "gen/\n");
    isolated_home::write(root, "sub/.kuzoignore", "*.o\n!keep.o\n");
    // The ending names a target, so this rule holds for "wasm-cxx17" and must not touch a build
    // for "linux-cxx17".
    isolated_home::write(root, ".kuzoignore.wasm-cxx17", "/wasmonly\n");
    isolated_home::write(root, "build/.kuzoignore", "from-build\n");
    fs::create_directories(root / "dir/.kuzoignore");  // a directory of that name is no ignore file
    fs::create_directories(home.tool_home_dir() / ".kuzoignore");
  }
  kuzoignore_t engine() { return kuzoignore_t(fs::canonical(root), rules, target); }
};

TEST(IgnoreRules, engine_answers_with_every_rule_source) {
  engine_project p;
  kuzoignore_t linux_engine = p.engine();
  EXPECT_EQ(linux_engine.project_dir(), fs::canonical(p.root));
  EXPECT_TRUE(fs::is_directory(p.root / "build/.kuzostore"));
  // The caller's rule comes first, then the six fixed folders, then what the ignore files give;
  // later rules win, so a project can override the fixed ones.
  EXPECT_EQ(std::vector<std::string>(p.rules.begin(), p.rules.begin() + 7),
            (std::vector<std::string>{"bench/", "/deps", "/build", "/.kuzo", "/.git", "/doc", "/node_modules"}));
  // Nothing below an ignored top-level directory can be taken back in: its ignore files are not read.
  EXPECT_THAT(p.rules, testing::Not(testing::Contains("build/**/from-build")));
  EXPECT_THAT(linux_engine.ignored_dirs, ElementsAre("/deps", "/build", "/.kuzo", "/.git", "/doc", "/node_modules"));
  // Near misses stand beside the hits: "docs/a.cpp" shows that "/doc" matches a whole name, "x.o"
  // that a rule from "sub" holds below "sub" alone, and "sub/deep/keep.o" that "!keep.o" takes
  // back what "*.o" ignored.
  const std::vector<std::pair<std::string, bool>> queries{
      {"doc/a.cpp", true},         {"src/a/gen/x.cpp", true},   {"src/gen/", true},
      {"a/bench/y.cpp", true},     {"build/linux-cxx17/x", true}, {"node_modules/m/i.js", true},
      {"sub/deep/x.o", true},      {"sub/deep/keep.o", false},  {"x.o", false},
      {"src/a.cpp", false},        {"wasmonly/w.cpp", false},   {"docs/a.cpp", false},
  };
  for (const auto& [path, ignored] : queries) {
    const auto kind = path.ends_with('/') ? lacuret::path_kind::directory : lacuret::path_kind::file;
    EXPECT_EQ(linux_engine.is_ignored(path, kind), ignored) << path;
  }

  std::vector<std::string> wasm_rules;
  const std::string wasm = "wasm-cxx17";
  kuzoignore_t wasm_engine(fs::canonical(p.root), wasm_rules, wasm);
  EXPECT_TRUE(wasm_engine.is_ignored("wasmonly/w.cpp", lacuret::path_kind::file));
}

// The project's own rules decide first which top-level directories are left out, whatever the walk's order.
TEST(IgnoreRules, a_top_level_directory_taken_back_in_has_its_ignore_files_read) {
  engine_project p;
  // Comes after the fixed "/build" in the list and so takes the folder back in, which makes the
  // walk go down into it and read its ignore files.
  isolated_home::write(p.root, ".kuzoignore", "!/build\n");
  isolated_home::write(p.root, "build/deep/.kuzoignore", "*.tmp\n");
  kuzoignore_t engine = p.engine();
  EXPECT_THAT(p.rules, testing::Contains("build/**/from-build"));
  EXPECT_TRUE(engine.is_ignored("build/deep/x.tmp", lacuret::path_kind::file));
  EXPECT_FALSE(engine.is_ignored("build/x.cpp", lacuret::path_kind::file));

  engine_project q;
  // The reverse: a folder ignored by the project's top file is left out of the walk, so "gen/"
  // from "src" is not in the list.
  isolated_home::write(q.root, ".kuzoignore", "/src\n");
  kuzoignore_t second = q.engine();
  EXPECT_THAT(q.rules, testing::Not(testing::Contains("src/**/gen/")));
  EXPECT_TRUE(second.is_ignored("src/a.cpp", lacuret::path_kind::file));
}

TEST(IgnoreRules, the_users_git_configuration_changes_nothing) {
  engine_project p;
  const auto home = p.home.home_dir();
  // Three ways by which git finds a user's ignore file: the default place, ~/.gitconfig and the
  // config below ~/.config. Had libgit2 used one of them, "*.cpp" would make both answers true.
  isolated_home::write(home, ".config/git/ignore", "*.cpp\n");
  isolated_home::write(home, "excludes", "*.cpp\nsrc/\n");
  isolated_home::write(home, ".gitconfig", "[core]\n\texcludesfile = " + (home / "excludes").string() + "\n");
  isolated_home::write(home, ".config/git/config", "[core]\n\texcludesfile = " + (home / "excludes").string() + "\n");
  kuzoignore_t engine = p.engine();
  EXPECT_FALSE(engine.is_ignored("src/a.cpp", lacuret::path_kind::file));
  EXPECT_FALSE(engine.is_ignored("main.cpp", lacuret::path_kind::file));
}

TEST(IgnoreRules, a_scratch_repository_of_another_owner_is_reopened) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to hand the repository to another user";
  engine_project p;
  { kuzoignore_t first = p.engine(); }
  // libgit2 by default refuses to open a repository that belongs to another user, so this makes
  // the engine meet that refusal.
  const std::string chown = "chown -R 65534:65534 '" + (p.root / "build/.kuzostore").string() + "'";
  ASSERT_EQ(std::system(chown.c_str()), 0);
  std::vector<std::string> rules;
  kuzoignore_t engine(fs::canonical(p.root), rules, p.target);
  EXPECT_TRUE(engine.is_ignored("doc/a.cpp", lacuret::path_kind::file));
  EXPECT_FALSE(engine.is_ignored("src/a.cpp", lacuret::path_kind::file));
}

// Two kuzo processes building one project (or two targets of it) open its scratch repository at once.
TEST(IgnoreRules, engines_opened_at_once_on_a_fresh_project_all_answer) {
  for (int round = 0; round < 5; ++round) {
    engine_project p;
    constexpr int opening = 8;
    // Sized before the threads start, so no element moves, and each thread writes its own slots
    // alone. `answers` holds int because the elements of a vector<bool> share bytes; -1 marks a
    // thread that threw before answering.
    std::vector<std::vector<std::string>> rules(opening);
    std::vector<std::string> errors(opening);
    std::vector<int> answers(opening, -1);
    std::atomic<int> ready{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < opening; ++i)
      threads.emplace_back([&, i] {
        // Holds the threads back until the last one has started, so the constructors run at the
        // same time instead of one after another.
        ++ready;
        while (ready < opening) std::this_thread::yield();
        try {
          kuzoignore_t engine(fs::canonical(p.root), rules[i], p.target);
          answers[i] = engine.is_ignored("doc/a.cpp", lacuret::path_kind::file) && !engine.is_ignored("src/a.cpp", lacuret::path_kind::file);
        } catch (const std::exception& e) {
          errors[i] = e.what();
        }
      });
    for (auto& t : threads) t.join();
    EXPECT_THAT(errors, testing::Each(std::string())) << "round " << round;
    EXPECT_THAT(answers, testing::Each(1)) << "round " << round;
  }
  // A broken one left behind is made again.
  engine_project p;
  // An "objects" folder without HEAD stands for a repository left half made; the engine must not
  // take the existing folder for a finished one.
  fs::create_directories(p.root / "build/.kuzostore/objects");
  kuzoignore_t engine = p.engine();
  EXPECT_TRUE(engine.is_ignored("doc/a.cpp", lacuret::path_kind::file));
  EXPECT_TRUE(fs::exists(p.root / "build/.kuzostore/HEAD"));
}

TEST(IgnoreRules, a_rebound_copy_appends_to_its_own_rule_list_and_shares_the_matcher) {
  engine_project p;
  kuzoignore_t original = p.engine();
  const auto original_count = p.rules.size();
  std::vector<std::string> other_rules{"/extra"};
  const std::string other_target = "wasm-cxx17";
  // The copy shares the matcher but refers to its own list and target; the checks compare
  // addresses, since equal contents would not show that.
  kuzoignore_t copy(original, other_rules, other_target);
  EXPECT_EQ(&copy.rules(), &other_rules);
  EXPECT_EQ(&copy.target(), &other_target);
  copy.commit_ignorerules_to_gitignore_engine();
  EXPECT_EQ(p.rules.size(), original_count);
  // Rules the copy commits reach the shared matcher, so the original answers by "/extra" though
  // its list has not grown.
  EXPECT_TRUE(original.is_ignored("extra/x.cpp", lacuret::path_kind::file));
}

// An engine giving its list again after a copy gave its own puts its rules last again: they hold.
TEST(IgnoreRules, a_list_given_again_after_a_copys_holds_over_it) {
  engine_project p;
  p.rules.push_back("*.log");
  kuzoignore_t original = p.engine();
  original.commit_ignorerules_to_gitignore_engine();
  std::vector<std::string> other_rules{"!keep.log"};
  const std::string other_target = "wasm-cxx17";
  kuzoignore_t copy(original, other_rules, other_target);
  // The shared matcher now holds "!keep.log" behind "*.log", so "keep.log" is taken back;
  // committing the original again puts "*.log" last and turns the answer round.
  copy.commit_ignorerules_to_gitignore_engine();
  EXPECT_FALSE(original.is_ignored("keep.log", lacuret::path_kind::file));
  original.commit_ignorerules_to_gitignore_engine();
  EXPECT_TRUE(original.is_ignored("keep.log", lacuret::path_kind::file));
  EXPECT_TRUE(original.is_ignored("other.log", lacuret::path_kind::file));
}
}  // namespace

namespace {
using lacuret::kuzoignore_t;
using lacuret::path_kind;

// A project whose rules negate, match directories alone and come from an ignore file below, asked as a scan asks:
// top-level directories while the engine is built, the rest once every rule is committed.
struct answering_project {
  isolated_home home;
  fs::path root = home.work() / "proj";
  // File in which answers are kept between engines; the fixture makes "build" but not the folder
  // below it, which has to come from the engine.
  fs::path kept = root / "build/linux-cxx17/.ignore-answers";
  std::string target = "linux-cxx17";

  struct run {
    std::vector<bool> answers;
    // Taken between construction and commit, so it tells whether the walk over the top-level
    // folders needed libgit2; `started` covers the questions asked after that too.
    bool started_while_built = false;
    bool started = false;
  };

  answering_project() {
    isolated_home::write(root, ".kuzoignore", "*.o\n!keep.o\ngen/\n");
    isolated_home::write(root, "src/.kuzoignore", "*.tmp\n!/x.tmp\n");
    for (const char* file : {"src/a.cpp", "src/a.o", "src/keep.o", "src/gen/g.cpp", "src/x.tmp", "src/y.tmp",
                             "lib/l.cpp", "doc/d.cpp", "lib/thing"})
      isolated_home::write(root, file, "");
    fs::create_directories(root / "build");  // as a build lays it out before the scan
  }

  // Goes through one build's use of the engine: construct, commit, ask, save. Without `keeping` no
  // file is given, so the answers come from the matcher; this is the yardstick for the runs that
  // keep. Each call builds a new engine, so what carries over from one run to the next lies on
  // disk.
  run ask(bool keeping) {
    std::vector<std::string> rules;
    kuzoignore_t engine(fs::canonical(root), rules, target, keeping ? std::optional(kept) : std::nullopt);
    run result;
    result.started_while_built = engine.matcher_started();
    engine.commit_ignorerules_to_gitignore_engine();
    const std::vector<std::pair<std::string, path_kind>> questions{
        {"src", path_kind::directory},      {"src/gen", path_kind::directory}, {"src/gen/", path_kind::directory},
        {"src/gen/g.cpp", path_kind::file}, {"src/a.cpp", path_kind::file},    {"src/a.o", path_kind::file},
        {"src/keep.o", path_kind::file},    {"src/x.tmp", path_kind::file},    {"src/y.tmp", path_kind::file},
        {"lib", path_kind::directory},      {"lib/l.cpp", path_kind::file},    {"doc/d.cpp", path_kind::file},
        {"lib/thing", fs::is_directory(root / "lib/thing") ? path_kind::directory : path_kind::file},
    };
    for (const auto& [path, kind] : questions) result.answers.push_back(engine.is_ignored(path, kind));
    result.started = engine.matcher_started();
    engine.save_answers();
    return result;
  }
};

// The kept answers as if the libgit2 file they name had changed since they were kept.
void change_recorded_library(const fs::path& kept) {
  // The kept file is the format line, then words written as length, one separator, bytes and one
  // more separator. The first word, `store`, itself begins with two such words: the library and
  // its state. This swaps the state and writes the rest back as it was. The views point into
  // `text`, which must stay alive until the end. A failed ASSERT returns early and leaves the file
  // as it was.
  const std::string text = qeb::file::to_string(kept.string());
  const std::string format = "kuzo ignore answers 1\n";
  lacuret::cache_text_reader in(text);
  std::string_view store;
  std::string_view library;
  std::string_view state;
  ASSERT_TRUE(in.literal(format) && in.word(store));
  lacuret::cache_text_reader parts(store);
  ASSERT_TRUE(parts.word(library) && parts.word(state));
  // Encoding the two words again gives the number of bytes they take at the front of `store`, so
  // that what follows them can be copied unread.
  std::string recorded;
  lacuret::put_word(recorded, library);
  lacuret::put_word(recorded, state);
  std::string changed;
  lacuret::put_word(changed, library);
  lacuret::put_word(changed, "1 1.1 1");
  changed += store.substr(recorded.size());
  std::string rewritten = format;
  lacuret::put_word(rewritten, changed);
  // Skips the old word: for a `store` of 120 bytes that is 3 digits, a separator, 120 bytes and a
  // separator, 125 behind the format line.
  rewritten += text.substr(format.size() + std::to_string(store.size()).size() + 1 + store.size() + 1);
  qeb::file::from_string(kept.string(), rewritten);
}

std::uint64_t inode_of(const fs::path& file) {
  struct stat st {};
  EXPECT_EQ(::stat(file.c_str(), &st), 0) << file;
  return st.st_ino;
}

// Three runs: the matcher alone, a run that finds no kept file and writes one, and a run that
// finds it. The first must give both true and false, or equal answers would prove little; the last
// must start no matcher and leave the file as it was.
TEST(IgnoreRules, kept_answers_are_the_matchers_and_start_no_matcher) {
  answering_project p;
  const auto matcher = p.ask(false);
  ASSERT_TRUE(matcher.started);
  EXPECT_THAT(matcher.answers, testing::Contains(true));
  EXPECT_THAT(matcher.answers, testing::Contains(false));

  const auto learning = p.ask(true);
  EXPECT_TRUE(learning.started);
  EXPECT_EQ(learning.answers, matcher.answers);
  ASSERT_TRUE(fs::exists(p.kept));
  const auto written = inode_of(p.kept);
  const auto kept = p.ask(true);
  EXPECT_FALSE(kept.started);
  EXPECT_EQ(kept.answers, matcher.answers);
  EXPECT_EQ(inode_of(p.kept), written) << "written again though nothing changed";
}

// Each case keeps answers, makes sure they are used, changes one thing and asks again. The new
// answers must equal those of a run that keeps nothing, and the run after that must do without the
// matcher again, so the changed state has been kept in its turn.
TEST(IgnoreRules, a_change_of_rules_matcher_or_kind_asks_the_matcher_again) {
  struct change_case {
    std::string name;
    std::function<void(answering_project&)> change;
    bool asked_while_built;  // the top-level rules changed, or the matcher
    bool answers_change;     // so answers kept from before would be wrong
  };
  // The two flags are separate things: a new scratch repository makes the kept answers unusable
  // though they would still be right, while a changed file in "src" makes some wrong without
  // touching the walk over the top-level folders.
  const std::vector<change_case> cases{
      {"a rule file below changed",
       [](answering_project& p) { isolated_home::write(p.root, "src/.kuzoignore", "*.tmp\n"); }, false, true},
      {"a new ignore file below",
       [](answering_project& p) { isolated_home::write(p.root, "lib/.kuzoignore", "*.cpp\n"); }, false, true},
      {"a top-level rule file changed",
       [](answering_project& p) { isolated_home::write(p.root, ".kuzoignore", "*.o\n!keep.o\ngen/\n/lib\n"); }, true,
       true},
      {"a file turned into a directory",
       [](answering_project& p) {
         // No rule matches the name, so the answer stays; but it was kept for a file, and the
         // question is now about a folder.
         fs::remove(p.root / "lib/thing");
         fs::create_directories(p.root / "lib/thing");
       },
       false, false},
      {"the scratch repository made again", [](answering_project& p) { fs::remove_all(p.root / "build/.kuzostore"); },
       true, false},
      {"the libgit2 file they came from changed", [](answering_project& p) { change_recorded_library(p.kept); }, true,
       false},
      {"the kept answers cut short",
       [](answering_project& p) { fs::resize_file(p.kept, fs::file_size(p.kept) / 2); }, true, false},
  };
  for (const auto& c : cases) {
    answering_project p;
    p.ask(true);
    const auto before = p.ask(true);
    ASSERT_FALSE(before.started) << c.name;
    c.change(p);
    const auto after = p.ask(true);
    EXPECT_EQ(after.answers, p.ask(false).answers) << c.name;
    EXPECT_TRUE(after.started) << c.name;
    EXPECT_EQ(after.started_while_built, c.asked_while_built) << c.name;
    EXPECT_EQ(after.answers != before.answers, c.answers_change) << c.name;
    const auto kept = p.ask(true);
    EXPECT_FALSE(kept.started) << c.name;
    EXPECT_EQ(kept.answers, after.answers) << c.name;
  }
}

// Rules that only name paths from the project's top are answered without starting libgit2, and exactly as it
// answers them: the same questions asked of an engine with one more rule, matching nothing but not plain, get the
// same answers from libgit2.
TEST(IgnoreRules, plain_rules_answer_as_the_matcher_without_starting_it) {
  isolated_home home;
  const fs::path root = home.work() / "proj";
  isolated_home::write(root, ".gitignore", "*.cpp\n");  // a file of the work tree, which the matcher never reads
  isolated_home::write(root, "src/a.cpp", "");
  fs::create_directories(root / "build");
  const auto file = path_kind::file;
  const auto directory = path_kind::directory;
  const std::vector<std::pair<std::string, path_kind>> questions{
      {"build", directory},          {"build/x.cpp", file},           {"src/build/x.cpp", file},
      {"builds/x.cpp", file},        {"Build/x.cpp", file},           {"deps", directory},
      {".git", directory},           {"src/.git/x.cpp", file},        {"src/.gitx/a.cpp", file},
      {"libs/mine", directory},      {"libs/mine/a.cpp", file},       {"libs/minex/a.cpp", file},
      {"libs/a.cpp", file},          {"doc", file},                   {"doc.cpp", file},
      {"Tools/t.cpp", file},         {"tools/t.cpp", file},           {"third_party/v1.2-x/a.cpp", file},
      {"third_party/v1.2-y/a.cpp", file}, {"node_modules/a/b.cpp", file}, {"src/a.cpp", file},
      // Folders asked as folders, and the matcher's own rules for "." and "..".
      {"src/", directory},           {"build/", directory},           {"libs/mine/", directory},
      {"Tools/", directory},         {".", directory},                {"src/./a.cpp", file},
      {"src/../a.cpp", file},        {"..", directory},
  };
  const auto ask = [&](bool plain) {
    std::vector<std::string> rules{"/libs/mine", "/Tools", "/third_party/v1.2-x"};
    if (!plain) rules.push_back("/no-such-*");
    kuzoignore_t engine(fs::canonical(root), rules, "linux-cxx17");
    engine.commit_ignorerules_to_gitignore_engine();
    std::vector<bool> answers;
    for (const auto& [path, kind] : questions) answers.push_back(engine.is_ignored(path, kind));
    return std::pair(answers, engine.matcher_started());
  };
  // libgit2 first: it makes the scratch repository, which plain answers look at.
  const auto [by_matcher, matcher_started] = ask(false);
  ASSERT_TRUE(matcher_started);
  EXPECT_THAT(by_matcher, testing::Contains(true));
  EXPECT_THAT(by_matcher, testing::Contains(false));
  const auto [plain, plain_started] = ask(true);
  EXPECT_FALSE(plain_started);
  EXPECT_EQ(plain, by_matcher);

  // A scratch repository set to match whatever the case changes the answers: libgit2 answers again.
  const fs::path config = root / "build" / ".kuzostore" / "config";
  // Works on the config that the first run's repository left on disk; the line goes to the end of
  // the file, into its last section.
  qeb::file::from_string(config.string(), qeb::file::to_string(config.string()) + "\tignorecase = true\n");
  const auto [caseless, caseless_started] = ask(true);
  EXPECT_TRUE(caseless_started);
  EXPECT_EQ(caseless, ask(false).first);
  // With case ignored, "Build/x.cpp" falls under "/build" and "tools/t.cpp" under "/Tools", so the
  // answers cannot be the same as before.
  EXPECT_NE(caseless, by_matcher);
}
}  // namespace

namespace {
using lacuret::kuzoignore_t;
using lacuret::path_kind;

// A cloned project may ship rules on which libgit2 takes minutes (a pattern that backtracks), loops for ever (a
// negation followed by a vertical tab) or crashes (a negation left empty after a wildcard rule): the engine answers
// them without it, rules of ignore files below included, as it would have answered.
TEST(IgnoreRules, rules_that_would_hold_libgit2_up_are_answered_without_it) {
  const std::string many_a(60, 'a');
  struct row {
    std::string name;
    std::string top_rules;
    std::vector<std::pair<std::string, bool>> answers;
  };
  // "src/gen/x.cpp" is in each row to show that the rule from "src/.kuzoignore" still holds next
  // to the awkward one. In the first row the name must end in "b", so the one ending in ".cpp" is
  // not ignored.
  const std::vector<row> rows{
      {"backtracking",
       "*a*a*a*a*a*a*a*a*b\n",
       {{many_a + ".cpp", false}, {"src/" + many_a + "b", true}, {"src/gen/x.cpp", true}, {"src/x.cpp", false},
        {"build/x.cpp", true}}},
      {"vertical tab", "!\vfoo\nbar\n", {{"bar/x.cpp", true}, {"foo", false}, {"src/gen/x.cpp", true}}},
      {"empty negation", "*.o\n!\\\n", {{"src/a.o", true}, {"src/a.cpp", false}, {"src/gen/x.cpp", true}}},
  };
  for (const auto& r : rows) {
    isolated_home home;
    const fs::path root = home.work() / "proj";
    isolated_home::write(root, ".kuzoignore", r.top_rules);
    isolated_home::write(root, "src/.kuzoignore", "gen/\n");
    fs::create_directories(root / "build");
    std::vector<std::string> rules;
    kuzoignore_t engine(fs::canonical(root), rules, "linux-cxx17");
    engine.commit_ignorerules_to_gitignore_engine();
    for (const auto& [path, ignored] : r.answers)
      EXPECT_EQ(engine.is_ignored(path, path_kind::file), ignored) << r.name << ": " << path;
    EXPECT_FALSE(engine.matcher_started()) << r.name;
  }
}
}  // namespace

namespace {
using lacuret::kuzoignore_t;
using lacuret::path_kind;

// libgit2 matches a rule holding "/" again for each folder above a path, each match costing up to the path's length
// times the rule's: a path of many folders is answered without it, as it would answer.
TEST(IgnoreRules, a_path_of_many_folders_is_answered_without_libgit2) {
  isolated_home home;
  const fs::path root = home.work() / "proj";
  fs::create_directories(root / "build");
  std::string deep = "src";
  for (int i = 0; i < 20; ++i) deep += "/d";
  std::vector<std::string> rules;
  kuzoignore_t engine(fs::canonical(root), rules, "linux-cxx17");
  // Given once the engine is made: the walk for ignore files, which asks of the top folders, has not started it.
  rules.insert(rules.end(), {"src/**/gen/", "*.o"});
  engine.commit_ignorerules_to_gitignore_engine();
  const std::vector<std::pair<std::string, bool>> answers{
      {deep + "/gen/x.cpp", true}, {deep + "/gen/a/b/c/d/e/f/x.cpp", true}, {deep + "/x.cpp", false},
      {deep + "/x.o", true},       {"lib/" + deep + "/gen/x.cpp", false}};
  for (const auto& [path, ignored] : answers) EXPECT_EQ(engine.is_ignored(path, path_kind::file), ignored) << path;
  // Read before the next question, which does start the matcher.
  EXPECT_FALSE(engine.matcher_started());
  // A path of a few folders is still libgit2's.
  EXPECT_TRUE(engine.is_ignored("src/d/gen/x.cpp", path_kind::file));
  EXPECT_TRUE(engine.matcher_started());
}

// Rules answered without libgit2 are answered under the scratch repository's settings, as libgit2 would answer
// them: with core.ignorecase set, letters match whatever their case; its exclude file adds its rules.
TEST(IgnoreRules, rules_answered_without_libgit2_follow_the_repositorys_settings) {
  for (const bool ignore_case : {false, true}) {
    isolated_home home;
    const fs::path root = home.work() / "proj";
    isolated_home::write(root, "src/Generated/x/A.CPP", "");
    fs::create_directories(root / "build");
    {
      // The engine of this block is there to make the repository; the one below, built after the
      // settings are written, reads them anew.
      std::vector<std::string> rules{"*.not-plain"};
      kuzoignore_t made(fs::canonical(root), rules, "linux-cxx17");
      made.is_ignored("a.cpp", path_kind::file);  // makes the scratch repository
      ASSERT_TRUE(made.matcher_started());
    }
    const fs::path config = root / "build/.kuzostore/config";
    if (ignore_case)
      qeb::file::from_string(config.string(), qeb::file::to_string(config.string()) + "\tignorecase = true\n");
    isolated_home::write(root / "build/.kuzostore", "info/exclude", "*.gen\n");
    // The last check confirms that this rule, with its three runs of stars, is answered without
    // libgit2.
    isolated_home::write(root, ".kuzoignore", "**/generated/**/*.cpp\n");
    std::vector<std::string> rules;
    kuzoignore_t engine(fs::canonical(root), rules, "linux-cxx17");
    engine.commit_ignorerules_to_gitignore_engine();
    // The capitals in the path match the rule in the one pass where case is ignored, so the loop
    // variable is itself the expected answer.
    EXPECT_EQ(engine.is_ignored("src/Generated/x/A.CPP", path_kind::file), ignore_case);
    EXPECT_TRUE(engine.is_ignored("src/generated/x/a.cpp", path_kind::file));
    EXPECT_TRUE(engine.is_ignored("src/x.gen", path_kind::file));
    EXPECT_FALSE(engine.is_ignored("src/x.cpp", path_kind::file));
    EXPECT_FALSE(engine.matcher_started());
  }
}
}  // namespace
