/*
 * Checks how the command line is read and which branch of the program it selects. The fixture
 * moves into a temporary directory with known folders, and choose() feeds a list of words through
 * command_line and choose_branch, then returns all results as one value. Tables of words compare
 * branches, defines and error messages. The last tests call the smaller scanning functions
 * directly, without the fixture.
 */
#include "app/command_line.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "app/dispatch.hpp"
#include "app/run_words.hpp"
#include "console/log.hpp"
#include "qeb/run_cmd.hpp"
#include "tests/support/temp_dir.hpp"

namespace {
namespace fs = std::filesystem;

// Runs the command-line reading and the branch choice over argv, in a directory holding myhelp/ and p/.
struct chosen {
  std::string branch;
  kuzo::cli::options_t options;
  // Two separate verdicts: strict_ok concerns unknown option names, parse_ok the reading of
  // options and their values. One can fail while the other passes.
  bool parse_ok, strict_ok;
  std::string parse_message, strict_message;
  std::set<std::string> defines;
  std::vector<std::string> cmake_words;
};

class CommandLine : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(dir.path() / "myhelp");
    fs::create_directories(dir.path() / "p");
    old_cwd = fs::current_path();
    // Plain words such as "p" are meant to name folders here, so the working directory has to be
    // known.
    fs::current_path(dir.path());
  }
  void TearDown() override {
    // Leave the directory before the dir member is destroyed, then reset the global verbosity,
    // which "-v" changes and a later test would otherwise inherit.
    fs::current_path(old_cwd);
    lacuret::log::verbosity = 1;
  }

  static chosen choose(std::vector<std::string> words) {
    // Goes in before any pointers are taken, because inserting can move the strings that argv
    // points to.
    words.insert(words.begin(), "/usr/local/bin/kuzo");
    std::vector<char*> argv;
    for (auto& w : words) argv.push_back(w.data());
    // Ends the array as in main. The terminator is not counted, since argc comes from words.
    argv.push_back(nullptr);
    const int argc = static_cast<int>(words.size());
    kuzo::cli::command_line cli;
    cli.read(argc, argv.data());
    kuzo::cli::dispatch_context context{argc, argv.data(), cli, "v0.0.31", "default"};
    return {kuzo::cli::choose_branch(context).name, cli.options, cli.parse_ok, cli.strict_ok, cli.parse_message,
            cli.strict_message, cli.defines, cli.cmake_words};
  }

  kuzo_test::temp_dir dir;
  fs::path old_cwd;
};

std::string unknown(const std::string& option) { return "The option : '" + option + "' does not exist in qvvk."; }

// Each row gives the words after the program name, the expected branch, and the defines and the
// words after "--" that should be collected.
TEST_F(CommandLine, DispatchTable) {
  struct row {
    std::vector<std::string> words;
    std::string branch;
    std::set<std::string> defines = {};
    std::vector<std::string> cmake_words = {};
  };
  // Position matters in several rows. "/DBAR" after "." leaves a local build, but in front it is
  // unmatched, though BAR is collected both times. An unknown option in front is unmatched, while
  // after "." it leads to help. A lone "-D" gives an empty define and does not take the next word,
  // and after "--" the word "-DFOO=1" is no longer a define.
  const std::vector<row> rows = {
      {{}, "help"},
      {{"-h", "."}, "help"},
      {{".", "--help", "-zzz"}, "help"},
      {{"myhelp"}, "help"},
      {{"nosuch"}, "unmatched"},
      {{"--dont-upgrade"}, "unmatched"},
      {{"run"}, "run"},
      {{"run", "ls", "--bogus"}, "run"},
      {{"--dont-upgrade", "run", "x", "-zzz", "--", "y"}, "run", {}, {"y"}},
      {{"build", ".", "-zzz"}, "build"},
      {{".envzip"}, ".envzip"},
      {{".run", "app"}, ".run"},
      {{"remote_procedure", "e30="}, "remote_procedure"},
      {{"connect", "--clean"}, "connect"},
      {{"cmaketpl"}, "cmaketpl"},
      {{"ci"}, "ci"},
      {{"p"}, "local build"},
      {{"-DFOO=1", "."}, "local build", {"FOO=1"}},
      {{".", "-D", "X"}, "local build", {""}},
      {{".", "--", "-DFOO=1"}, "local build", {}, {"-DFOO=1"}},
      {{".", "/DBAR"}, "local build", {"BAR"}},
      {{"/DBAR", "."}, "unmatched", {"BAR"}},
      {{"--bogus", "."}, "unmatched"},
      {{".", "-zzz"}, "help"},
      {{".", "--"}, "help"},
      {{"Build"}, "unmatched"},
  };
  for (const auto& r : rows) {
    // Adds the words of the row to any failure, which would otherwise not say which row it came
    // from.
    SCOPED_TRACE(::testing::PrintToString(r.words));
    const chosen c = choose(r.words);
    EXPECT_EQ(c.branch, r.branch);
    EXPECT_EQ(c.defines, r.defines);
    EXPECT_EQ(c.cmake_words, r.cmake_words);
  }
}

TEST_F(CommandLine, FailuresBehindTheHelpScreen) {
  struct row {
    std::vector<std::string> words;
    std::string strict_message, parse_message;  // empty: passed
  };
  // No row fails both checks: "-zzz" is reported only by the strict one, "-jx" only by the parse.
  // Passing both does not mean a branch matches, as "--bogus" in front passes here but is
  // unmatched in the dispatch table.
  const std::vector<row> rows = {
      {{".", "-zzz"}, unknown("-zzz"), ""},
      {{"-?"}, unknown("-?"), ""},  // "-?" would be an optional dash in the pattern: it is not a known name
      {{".", "--"}, "", "Expected argument following --"},
      {{".", "-jx"}, "", "Unable to convert 'x' to destination type"},
      {{".", "-j", "4", "-t"}, "", "Expected argument following -t"},
      {{"a", "b", "-m", "-m"}, "", "The option -m, --monitor is given more than once."},
      {{"--bogus", "."}, "", ""},
      {{"/Data/x"}, "", ""},
      {{".", "-xyz"}, "", ""},
      {{".", "-t", "linux-cxx17", "-j8", "--test=all", "-s", "src", "-mu"}, "", ""},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(::testing::PrintToString(r.words));
    const chosen c = choose(r.words);
    EXPECT_EQ(c.strict_ok, r.strict_message.empty());
    EXPECT_EQ(c.strict_message, r.strict_message);
    EXPECT_EQ(c.parse_ok, r.parse_message.empty());
    EXPECT_EQ(c.parse_message, r.parse_message);
  }
  // Bypassing the strict check leaves the parse to judge.
  const chosen bypassed = choose({"--dont-check-cli-arg", ".", "a", "-zzz"});
  // The same "-zzz" that the strict check refused above is now reported by the parse, in other
  // words, and still ends at help.
  EXPECT_TRUE(bypassed.strict_ok);
  EXPECT_EQ(bypassed.parse_message, "Unrecognized token: -zzz");
  EXPECT_EQ(bypassed.branch, "help");
}

TEST_F(CommandLine, OptionValuesAndVerbosity) {
  const chosen c = choose({"p", "-t", "linux-cxx17", "--jobs=3", "-x", "a/", "--ignore=b/", "-C", "Release",
                           "--distro-install", "all", "-o", "app", "-v"});
  EXPECT_TRUE(c.parse_ok && c.strict_ok) << c.parse_message << c.strict_message;
  EXPECT_EQ(c.options.target, "linux-cxx17");
  EXPECT_EQ(c.options.jobs, 3u);
  // "-x" and "--ignore" fill the same list, in the order given.
  EXPECT_EQ(c.options.excludes, (std::vector<std::string>{"a/", "b/"}));
  EXPECT_EQ(c.options.config, "Release");
  EXPECT_EQ(c.options.distro_install, "all");
  EXPECT_EQ(c.options.only, "app");
  // One "-v" raises the level by one from its usual 1.
  EXPECT_EQ(lacuret::log::verbosity, 2);

  const chosen defaults = choose({"p"});
  EXPECT_EQ(defaults.options.target, "wasm-cxx17");
  EXPECT_EQ(defaults.options.config, "Debug");
  EXPECT_EQ(defaults.options.distro_install, "default");
  // Without the option jobs stays empty, so it can be told apart from a given number.
  EXPECT_FALSE(defaults.options.jobs);
}

TEST(Defines, SlashWordsThatNamePathsAreNotDefines) {
  // Stands in for the file system, so the result does not depend on the real disk.
  const auto exists = [](const std::string& word) { return word == "/Data/proj"; };
  // "/Data/proj" exists and is skipped, while "/DB" does not and gives "B". "-Data/proj" starts
  // with "-D" and gives "ata/proj".
  EXPECT_EQ(kuzo::cli::scan_defines({"/Data/proj", "-DA=1", "/DB", "-D", "x", "-Data/proj"}, exists),
            (std::set<std::string>{"A=1", "B", "", "ata/proj"}));
}

TEST(RunWords, WordsAfterTheFirstRun) {
  const char* bogus[] = {"kuzo", "--dont-upgrade", "run", "ls", "--bogus"};
  const auto words = kuzo::cli::words_after_run(5, bogus);
  ASSERT_TRUE(words);
  // The text has a space after each word, including the last.
  EXPECT_EQ(lacuret::command_text(*words), "ls --bogus ");
  const char* lone[] = {"kuzo", "-t", "x", "run"};
  // A "run" with nothing after it yields no list at all, not an empty one.
  EXPECT_FALSE(kuzo::cli::words_after_run(4, lone));
  const char* value[] = {"kuzo", "-t", "run", "run", "echo"};  // the first "run" counts, even as a value
  EXPECT_EQ(*kuzo::cli::words_after_run(5, value), (std::vector<std::string>{"run", "echo"}));
}

TEST(CmakeWords, AfterTheFirstDoubleDash) {
  const char* words[] = {"kuzo", ".", "--", "-DX=1", "--", "-G"};
  // Only the first "--" is dropped; the second is kept as an ordinary word.
  EXPECT_EQ(lacuret::fill_cmake_option(6, words), (std::vector<std::string>{"-DX=1", "--", "-G"}));
  // With a count of 3 the list ends at "--", so nothing is left to collect.
  EXPECT_TRUE(lacuret::fill_cmake_option(3, words).empty());
}
}  // namespace
