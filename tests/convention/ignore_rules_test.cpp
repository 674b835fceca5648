#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "convention/ignore_rules.hpp"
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
