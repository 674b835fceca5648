/*
 * Feeds word lists to parsers composed with `|` and checks the result, its message and the
 * variables the options are bound to. Parsing stores values as it goes, so words accepted before
 * an error keep their effect, and each case therefore starts from a fresh command_line. The later
 * tests cover invalid declarations, name splitting, the executable name and the exact usage text.
 */
#include "console/lyra.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace {
// A small command line shaped like kuzo's: value, flag, list and boolean options, help and two positionals.
struct command_line {
  // An empty optional tells "not given" apart from a given number.
  std::optional<unsigned long> jobs;
  std::string target = "wasm";
  bool monitor = false, use_cmakelists = false, show_help = false, dashdash = false;
  std::vector<std::string> sources;
  std::string dir, command;
  lyra::cli_parser parser;

  // The options are bound to this object's own members, so the parser must not outlive it. The
  // order of the two positionals matters: the first free word goes to dir, the second to command.
  command_line() {
    parser = lyra::help(show_help) | lyra::opt(jobs, "cpus").name("-j").name("--jobs").help("How many.") |
             lyra::opt(target, "name").name("-t").name("--target") | lyra::opt(monitor).name("-m").name("--monitor") |
             lyra::opt(use_cmakelists).name("-u") | lyra::opt(sources, "dir").name("-s").name("--sources") |
             lyra::opt(dashdash, "cmake option").name("--") | lyra::arg(dir, "dir") | lyra::arg(command, "command");
  }

  lyra::parse_result parse(std::vector<std::string> words) {
    return parser.parse(lyra::args("/usr/bin/kuzo", std::move(words)));
  }
};

TEST(Lyra, ParseTable) {
  struct row {
    std::vector<std::string> words;
    std::string error;  // empty: success
    std::optional<unsigned long> jobs;
    std::string dir;
  };
  // Rows with an error also pin what was stored before it: {"-j", "1", "--jobs=2"} fails on the
  // repeat but leaves jobs at 1. A value may be attached, follow "=" or a blank within the word,
  // or be the next word. The rest of the word is taken literally, so "-j=4 " fails on its trailing
  // blank.
  const std::vector<row> rows = {
      {{"-j4"}, "", 4, ""},
      {{"-j", "4"}, "", 4, ""},
      {{"-j=4"}, "", 4, ""},
      {{"--jobs=4"}, "", 4, ""},
      {{"--jobs 4"}, "", 4, ""},
      {{"--jobs", "4", "."}, "", 4, "."},
      {{"-jx"}, "Unable to convert 'x' to destination type", std::nullopt, ""},
      {{"-j=4 "}, "Unable to convert '4 ' to destination type", std::nullopt, ""},
      {{"-j", "-1"}, "Unable to convert '-1' to destination type", std::nullopt, ""},
      {{".", "--target"}, "Expected argument following --target", std::nullopt, "."},
      {{".", "--"}, "Expected argument following --", std::nullopt, "."},
      {{"-zzz"}, "", std::nullopt, "-zzz"},  // a positional word takes an undeclared option
      {{"a", "b", "-zzz"}, "Unrecognized token: -zzz", std::nullopt, "a"},
      {{"a", "b", "-m", "-m"}, "The option -m, --monitor is given more than once.", std::nullopt, "a"},
      {{"-t", "x", "a", "b", "-t", "y"}, "The option -t, --target is given more than once.", std::nullopt, "a"},
      {{"-j", "1", "--jobs=2"}, "The option -j, --jobs is given more than once.", 1, ""},
      {{"-um", "-u"}, "The option -u is given more than once.", std::nullopt, ""},
      {{"-t", "-j", "-j", "3"}, "", 3, ""},  // a value that looks like an option is no second one
      {{"-mj", "4"}, "", 4, ""},  // the value came from the next word, which is consumed with it
      {{"--bogus", "."}, "", std::nullopt, "--bogus"},
  };
  for (const auto& r : rows) {
    command_line c;
    const auto result = c.parse(r.words);
    SCOPED_TRACE(::testing::PrintToString(r.words));
    EXPECT_EQ(static_cast<bool>(result), r.error.empty());
    EXPECT_EQ(result.message(), r.error);
    EXPECT_EQ(c.jobs, r.jobs);
    EXPECT_EQ(c.dir, r.dir);
  }
}

TEST(Lyra, FlagsGroupsListsAndBooleanValues) {
  command_line c;
  // "-mu" is split into -m and -u. Bound to a vector, -s may be repeated and appends in order,
  // where a repeated single-valued option is an error. Here "--" is an ordinary option that takes
  // "yes" as its value, not an end-of-options mark.
  ASSERT_TRUE(c.parse({"-mu", "-s", "a", "--sources=b", "-s", "c", "--", "yes"}));
  EXPECT_TRUE(c.monitor);
  EXPECT_TRUE(c.use_cmakelists);
  EXPECT_EQ(c.sources, (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_TRUE(c.dashdash);

  command_line on;
  ASSERT_TRUE(on.parse({"--monitor=false"}));  // a flag takes no value: the word still turns it on
  EXPECT_TRUE(on.monitor);

  for (const auto& [word, expected] : std::vector<std::pair<std::string, bool>>{
           {"Y", true}, {"1", true}, {"TRUE", true}, {"on", true}, {"No", false}, {"0", false}, {"off", false}}) {
    command_line b;
    // Starting from the opposite value makes the check fail if the parse succeeds without storing
    // anything.
    b.dashdash = !expected;
    ASSERT_TRUE(b.parse({"--", word})) << word;
    EXPECT_EQ(b.dashdash, expected) << word;
  }
  command_line bad;
  EXPECT_EQ(bad.parse({"--", "maybe"}).message(), "Unable to convert 'maybe' to destination type");
}

TEST(Lyra, HelpStopsTheParse) {
  for (const std::string name : {"-h", "-?", "--help"}) {
    command_line c;
    // The words after the help option would fail if they were parsed: "-zzz" and "a" would fill
    // the two positionals, "b" would be unrecognized and "--target" lacks its value. Success with
    // an empty dir shows that none of them was looked at.
    const auto result = c.parse({"-t", "linux", name, "-zzz", "a", "b", "c", "--target"});
    EXPECT_TRUE(result) << name << ": " << result.message();
    EXPECT_TRUE(c.show_help);
    EXPECT_EQ(c.target, "linux");  // words before it were parsed
    EXPECT_EQ(c.dir, "");
  }
}

TEST(Lyra, InvalidDeclarationsFailAsResults) {
  std::string value;
  struct row {
    lyra::opt option;
    std::string error;
  };
  std::vector<row> rows = {{lyra::opt(value, "v"), "No options supplied to opt"},
                           {lyra::opt(value, "v").name(""), "Option name cannot be empty"},
                           {lyra::opt(value, "v").name("x"), "Option name must begin with '-'"}};
  for (auto& r : rows) {
    lyra::cli_parser p = r.option | lyra::arg(value, "v");
    // A positional would accept "-x" as its word, so the failure can come only from the
    // declaration. Composing the parser does not throw; both parse() and validate() report the
    // error.
    const auto result = p.parse(lyra::args("kuzo", {"-x"}));
    EXPECT_FALSE(result);
    EXPECT_EQ(result.message(), r.error);
    EXPECT_EQ(p.validate().message(), r.error);
  }
}

TEST(Lyra, LongNamesSplitIntoShortOnes) {
  bool a = false, b = false;
  // A name with one dash and several letters becomes one short name per letter, so "-b" sets a,
  // not b. A name with two dashes stays whole.
  lyra::cli_parser p = lyra::opt(a).name("-ab") | lyra::opt(b).name("--bb");
  EXPECT_EQ(p.parsers()[0]->get_usage_text(), "-a|-b");
  ASSERT_TRUE(p.parse(lyra::args("kuzo", {"-b", "--bb"})));
  EXPECT_TRUE(a);
  EXPECT_TRUE(b);
}

TEST(Lyra, ExecutableNameIsSharedWithTheLeftOperand) {
  bool verbose = false, show = false;
  std::string word;
  lyra::cli_parser help_parser = lyra::help(show) | lyra::opt(verbose).name("-v");
  lyra::cli_parser main_parser = lyra::opt(verbose).name("-x") | lyra::arg(word, "dir");
  // Only the left operand shares its executable name with the combined parser. After the parse
  // help_parser knows "kuzo", while main_parser keeps its placeholder.
  lyra::cli_parser all = help_parser | main_parser;
  ASSERT_TRUE(all.parse(lyra::args("/opt/bin/kuzo", {"."})));
  EXPECT_EQ(help_parser.executable().name(), "kuzo");
  EXPECT_EQ(main_parser.executable().name(), "<executable>");
  std::string named;
  lyra::exe_name bound(named);
  // The directory part is cut at backslashes too, and the remaining name is written to the bound
  // string.
  bound.set("C:\\tools\\kuzo");
  EXPECT_EQ(named, "kuzo");
}

TEST(Lyra, WriteToStream) {
  command_line c;
  // Even with no words, the parse records the executable name that the usage line prints, cut from
  // "./build/kuzo" to "kuzo".
  c.parser.parse(lyra::args("./build/kuzo", {}));
  std::ostringstream out;
  c.parser.writeToStream(out);
  // An option without help text still prints an indented empty line. The two string positionals
  // have no usage text, so they are absent from the usage line and leave blank entries at the end.
  EXPECT_EQ(out.str(),
            "Usage:\n"
            "  kuzo [-?|-h|--help] [-j|--jobs] [-t|--target] [-m|--monitor] [-u] [-s|--sources] [--]\n"
            "\n"
            "Options, arguments:\n"
            "  -?, -h, --help\n\n  Display usage information.\n"
            "\n  -j, --jobs <cpus>\n\n  How many.\n"
            "\n  -t, --target <name>\n\n  \n"
            "\n  -m, --monitor\n\n  \n"
            "\n  -u\n\n  \n"
            "\n  -s, --sources <dir>\n\n  \n"
            "\n  -- <cmake option>\n\n  \n"
            "\n  \n\n  \n"
            "\n  \n\n  \n");
  lyra::cli_parser described = lyra::help(c.show_help).description("kuzo builds.") | lyra::opt(c.monitor).name("-m");
  std::ostringstream d;
  d << described;
  // rfind with position 0 matches only at the start, so this is a prefix check. This parser has
  // not parsed anything and therefore still shows the placeholder name.
  EXPECT_EQ(d.str().rfind("Usage:\n  <executable> [-?|-h|--help] [-m]\n\nkuzo builds.\n\nOptions, arguments:\n", 0), 0u)
      << d.str();
}

TEST(Lyra, PositionalUsageText) {
  std::string one;
  std::vector<std::string> many;
  EXPECT_EQ(lyra::arg(one, "dir").get_usage_text(), "");
  // Only the positional bound to a list gets a usage text, which marks it as optional and
  // repeatable.
  EXPECT_EQ(lyra::arg(many, "file").get_usage_text(), "[<file>...]");
  EXPECT_EQ(lyra::arg(one, "").get_usage_text(), "");
}
}  // namespace
