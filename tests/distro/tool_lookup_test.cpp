/*
 * Checks how a tool's name leads to its install directory and short hash, and how the distribution
 * directory gets its name. The lookups read a global tool table, which selected_tools replaces for
 * one scope, and the tests with paths fix the home directory through the environment. Both must be
 * in place before the lookup is called.
 */
#include <gtest/gtest.h>

#include "distro/distro.hpp"
#include "tests/support/scoped_env.hpp"

namespace {
using lacuret::distro::tool;

tool make_tool(const std::string& name, const std::string& sha1, std::optional<std::string> target = {}) {
  tool t;
  t.name = name;
  t.sha1 = sha1;
  t.target = std::move(target);
  return t;
}

struct selected_tools {
  explicit selected_tools(std::vector<tool> tools) {
    saved = lacuret::distro::tools_for_current_platform;
    lacuret::distro::tools_for_current_platform = std::move(tools);
  }
  // Runs on early exits too, so a failed test does not leave its table to the next one.
  ~selected_tools() { lacuret::distro::tools_for_current_platform = saved; }
  std::vector<tool> saved;
};
}  // namespace

TEST(tool_lookup, install_directory_uses_target_and_short_sha_first_match_wins) {
  kuzo_test::scoped_env home("KUZO_HOME_DIR", "/h");
  kuzo_test::scoped_env qvvk("QVVK_HOME_DIR", std::nullopt);
  selected_tools tools({make_tool("env", "0123456789abcdef0123456789abcdef01234567", "environments"),
                        make_tool("go", "aaaaaaabbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb"),
                        make_tool("go", "ccccccc000000000000000000000000000000000")});
  // The hash is cut to its first seven characters: 0123456789ab... gives 0123456.
  EXPECT_EQ(lacuret::distro::target_dir_from_tool("env"), "/h/environments/0123456");
  EXPECT_EQ(lacuret::distro::target_dir_from_tool("go"), "/h/go/aaaaaaa");
  EXPECT_EQ(lacuret::distro::get_sha_from_name("go"), "aaaaaaa");
  // "environments" is the target of env, not its name, and the lookup goes by name alone.
  EXPECT_FALSE(lacuret::distro::tool_from_name("environments").has_value());
}

TEST(tool_lookup, unknown_name_raises_not_found) {
  selected_tools tools({make_tool("go", "aaaaaaabbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb")});
  try {
    lacuret::distro::target_dir_from_tool("hunter");
    FAIL() << "no exception";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "The hunter tool was not found.");
  }
}

TEST(tool_lookup, distribution_directory_is_named_by_the_id) {
  kuzo_test::scoped_env home("KUZO_HOME_DIR", "/h");
  kuzo_test::scoped_env qvvk("QVVK_HOME_DIR", std::nullopt);
  const std::string saved = lacuret::distro::QVVK_ID;
  lacuret::distro::QVVK_ID = "abcdef1";
  EXPECT_EQ(lacuret::distro::get_distro_dir(), std::filesystem::path("/h/abcdef1"));
  lacuret::distro::QVVK_ID = saved;
}
