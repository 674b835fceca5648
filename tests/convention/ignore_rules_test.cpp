#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "convention/ignore_rules.hpp"
#include "convention/kuzoignore.hpp"
#include "distro/distro.hpp"
#include "tests/convention/isolated_home.hpp"

namespace {
namespace fs = std::filesystem;
using kuzo_test::isolated_home;
using testing::ElementsAre;

TEST(IgnoreRules, each_line_becomes_a_project_relative_rule) {
  struct line_case {
    std::string line;
    std::string base;
    std::string rule;
  };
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
  isolated_home::write(project, "src/.kuzoignore", "gen/\n\n#c\n/x\nlast");
  EXPECT_THAT(lacuret::add_kuzoignore(project / "src", project), ElementsAre("src/**/gen/", "", "", "src/x", "src/**/last"));
  isolated_home::write(project, ".kuzoignore", "a\n");
  EXPECT_THAT(lacuret::add_kuzoignore(project, project), ElementsAre("a", ""));
  EXPECT_THROW(lacuret::add_kuzoignore(project / "nowhere", project), std::runtime_error);
}

TEST(IgnoreRules, tool_home_rules_come_before_distribution_rules_and_a_directory_is_not_read) {
  isolated_home home;
  const auto project = home.work();
  const auto saved_id = lacuret::distro::QVVK_ID;
  lacuret::distro::QVVK_ID = "abcdef1";
  EXPECT_TRUE(lacuret::get_general_ignore_rule(project).empty());

  fs::create_directories(home.tool_home_dir() / ".kuzoignore");
  EXPECT_FALSE(lacuret::kuzoignore_exists_in(home.tool_home_dir()));
  EXPECT_TRUE(lacuret::get_general_ignore_rule(project).empty());

  isolated_home::write(home.tool_home_dir(), "abcdef1/.kuzoignore", "from-distro");
  fs::remove(home.tool_home_dir() / ".kuzoignore");
  isolated_home::write(home.tool_home_dir(), ".kuzoignore", "from-home");
  EXPECT_THAT(lacuret::get_general_ignore_rule(project),
              ElementsAre("../toolhome/**/from-home", "../toolhome/abcdef1/**/from-distro"));
  lacuret::distro::QVVK_ID = saved_id;
}
}  // namespace

namespace {
using lacuret::kuzoignore_t;

struct engine_project {
  isolated_home home;
  fs::path root = home.work() / "proj";
  std::vector<std::string> rules{lacuret::get_transformed_line_from_qvvvkignore("bench/", ".")};
  std::string target = "linux-cxx17";

  engine_project() {
    isolated_home::write(root, "src/.kuzoignore", "gen/\n");
    isolated_home::write(root, "sub/.kuzoignore", "*.o\n!keep.o\n");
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
  EXPECT_EQ(std::vector<std::string>(p.rules.begin(), p.rules.begin() + 7),
            (std::vector<std::string>{"bench/", "/deps", "/build", "/.kuzo", "/.git", "/doc", "/node_modules"}));
  // Nothing below an ignored top-level directory can be taken back in: its ignore files are not read.
  EXPECT_THAT(p.rules, testing::Not(testing::Contains("build/**/from-build")));
  EXPECT_THAT(linux_engine.ignored_dirs, ElementsAre("/deps", "/build", "/.kuzo", "/.git", "/doc", "/node_modules"));
  const std::vector<std::pair<std::string, bool>> queries{
      {"doc/a.cpp", true},         {"src/a/gen/x.cpp", true},   {"src/gen/", true},
      {"a/bench/y.cpp", true},     {"build/linux-cxx17/x", true}, {"node_modules/m/i.js", true},
      {"sub/deep/x.o", true},      {"sub/deep/keep.o", false},  {"x.o", false},
      {"src/a.cpp", false},        {"wasmonly/w.cpp", false},   {"docs/a.cpp", false},
  };
  for (const auto& [path, ignored] : queries) EXPECT_EQ(linux_engine.is_ignored(path), ignored) << path;

  std::vector<std::string> wasm_rules;
  const std::string wasm = "wasm-cxx17";
  kuzoignore_t wasm_engine(fs::canonical(p.root), wasm_rules, wasm);
  EXPECT_TRUE(wasm_engine.is_ignored("wasmonly/w.cpp"));
}

// The project's own rules decide first which top-level directories are left out, whatever the walk's order.
TEST(IgnoreRules, a_top_level_directory_taken_back_in_has_its_ignore_files_read) {
  engine_project p;
  isolated_home::write(p.root, ".kuzoignore", "!/build\n");
  isolated_home::write(p.root, "build/deep/.kuzoignore", "*.tmp\n");
  kuzoignore_t engine = p.engine();
  EXPECT_THAT(p.rules, testing::Contains("build/**/from-build"));
  EXPECT_TRUE(engine.is_ignored("build/deep/x.tmp"));
  EXPECT_FALSE(engine.is_ignored("build/x.cpp"));

  engine_project q;
  isolated_home::write(q.root, ".kuzoignore", "/src\n");
  kuzoignore_t second = q.engine();
  EXPECT_THAT(q.rules, testing::Not(testing::Contains("src/**/gen/")));
  EXPECT_TRUE(second.is_ignored("src/a.cpp"));
}

TEST(IgnoreRules, the_users_git_configuration_changes_nothing) {
  engine_project p;
  const auto home = p.home.home_dir();
  isolated_home::write(home, ".config/git/ignore", "*.cpp\n");
  isolated_home::write(home, "excludes", "*.cpp\nsrc/\n");
  isolated_home::write(home, ".gitconfig", "[core]\n\texcludesfile = " + (home / "excludes").string() + "\n");
  isolated_home::write(home, ".config/git/config", "[core]\n\texcludesfile = " + (home / "excludes").string() + "\n");
  kuzoignore_t engine = p.engine();
  EXPECT_FALSE(engine.is_ignored("src/a.cpp"));
  EXPECT_FALSE(engine.is_ignored("main.cpp"));
}

TEST(IgnoreRules, a_scratch_repository_of_another_owner_is_reopened) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to hand the repository to another user";
  engine_project p;
  { kuzoignore_t first = p.engine(); }
  const std::string chown = "chown -R 65534:65534 '" + (p.root / "build/.kuzostore").string() + "'";
  ASSERT_EQ(std::system(chown.c_str()), 0);
  std::vector<std::string> rules;
  kuzoignore_t engine(fs::canonical(p.root), rules, p.target);
  EXPECT_TRUE(engine.is_ignored("doc/a.cpp"));
  EXPECT_FALSE(engine.is_ignored("src/a.cpp"));
}

// Two kuzo processes building one project (or two targets of it) open its scratch repository at once.
TEST(IgnoreRules, engines_opened_at_once_on_a_fresh_project_all_answer) {
  for (int round = 0; round < 5; ++round) {
    engine_project p;
    constexpr int opening = 8;
    std::vector<std::vector<std::string>> rules(opening);
    std::vector<std::string> errors(opening);
    std::vector<int> answers(opening, -1);
    std::atomic<int> ready{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < opening; ++i)
      threads.emplace_back([&, i] {
        ++ready;
        while (ready < opening) std::this_thread::yield();
        try {
          kuzoignore_t engine(fs::canonical(p.root), rules[i], p.target);
          answers[i] = engine.is_ignored("doc/a.cpp") && !engine.is_ignored("src/a.cpp");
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
  fs::create_directories(p.root / "build/.kuzostore/objects");
  kuzoignore_t engine = p.engine();
  EXPECT_TRUE(engine.is_ignored("doc/a.cpp"));
  EXPECT_TRUE(fs::exists(p.root / "build/.kuzostore/HEAD"));
}

TEST(IgnoreRules, a_rebound_copy_appends_to_its_own_rule_list_and_shares_the_matcher) {
  engine_project p;
  kuzoignore_t original = p.engine();
  const auto original_count = p.rules.size();
  std::vector<std::string> other_rules{"/extra"};
  const std::string other_target = "wasm-cxx17";
  kuzoignore_t copy(original, other_rules, other_target);
  EXPECT_EQ(&copy.rules(), &other_rules);
  EXPECT_EQ(&copy.target(), &other_target);
  copy.commit_ignorerules_to_gitignore_engine();
  EXPECT_EQ(p.rules.size(), original_count);
  EXPECT_TRUE(original.is_ignored("extra/x.cpp"));
}
}  // namespace
