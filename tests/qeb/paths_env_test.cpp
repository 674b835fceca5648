/*
 * Pins how the tool home is chosen from QVVK_HOME_DIR, KUZO_HOME_DIR and HOME, how build
 * directories are composed, and how environment and locale settings reach the process and its
 * children. The home tests are tables: each row puts its three values in place through scoped_env,
 * then compares get_kuzo_dir() with the expected path. Environment and working directory belong to
 * the whole process, so a change made for one row must not leak into the next.
 */
#include <gtest/gtest.h>

#include <boost/process/exception.hpp>
#include <cstdlib>

#include "qeb/env.hpp"
#include "qeb/paths.hpp"
#include "tests/support/scoped_env.hpp"
#include "tests/support/temp_dir.hpp"

namespace {
using kuzo_test::scoped_env;
using std::nullopt;
using opt = std::optional<std::string>;

TEST(ToolHome, PrecedenceAndFallbacks) {
  struct row {
    opt qvvk, kuzo, home;
    std::string expected;
  };
  // An explicit home is used as given, while HOME gets .kuzo appended: two empty overrides with /h
  // give /h/.kuzo, and the trailing slash of /home/u/ is not doubled.
  const std::vector<row> rows = {
      {"/q", "/k", "/h", "/q"},
      {nullopt, "/k", "/h", "/k"},
      {"", "/k", "/h", "/k"},  // empty counts as unset
      {"", "", "/h", "/h/.kuzo"},
      {nullopt, nullopt, "/home/u/", "/home/u/.kuzo"},
      {nullopt, nullopt, "/home/u", "/home/u/.kuzo"},
      {"/q", nullopt, nullopt, "/q"},
  };
  for (const auto& r : rows) {
    // All three variables are set for every row, so a value from the environment of whoever runs
    // the tests cannot decide the result.
    scoped_env q("QVVK_HOME_DIR", r.qvvk), k("KUZO_HOME_DIR", r.kuzo), h("HOME", r.home);
    EXPECT_EQ(lacuret::distro::get_kuzo_dir().string(), r.expected) << r.expected;
  }
}

TEST(ToolHome, RelativeHomeStaysWhereTheProgramStarted) {
  const std::filesystem::path start = lacuret::start_directory();
  ASSERT_EQ(start, std::filesystem::current_path());
  struct row {
    opt qvvk, kuzo, home;
    std::filesystem::path expected;
  };
  // Path equality is lexical, so the dot in ./q must survive: start/./q does not compare equal to
  // start/q.
  const std::vector<row> rows = {
      {nullopt, "th", "/h", start / "th"},
      {"./q", "/k", "/h", start / "./q"},
      {nullopt, nullopt, "h", start / "h" / ".kuzo"},
      {nullopt, "D:\\kuzo", "/h", "D:\\kuzo"},  // a Windows node's home keeps its drive root
  };
  kuzo_test::temp_dir elsewhere;
  for (const auto& r : rows) {
    scoped_env q("QVVK_HOME_DIR", r.qvvk), k("KUZO_HOME_DIR", r.kuzo), h("HOME", r.home);
    EXPECT_EQ(lacuret::distro::get_kuzo_dir(), r.expected);
    // A build changes into the project; the home must not follow.
    std::filesystem::current_path(elsewhere.path());
    EXPECT_EQ(lacuret::distro::get_kuzo_dir(), r.expected);
    // Return before the next row, whose first check must again run from the start directory, and
    // before the temporary directory is destroyed.
    std::filesystem::current_path(start);
  }
}

TEST(ToolHome, NoHomeIsAnError) {
  for (const opt& home : {opt(nullopt), opt("")}) {
    scoped_env q("QVVK_HOME_DIR", nullopt), k("KUZO_HOME_DIR", ""), h("HOME", home);
    try {
      lacuret::distro::get_kuzo_dir();
      ADD_FAILURE() << "no error";
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), "HOME is not set: cannot locate the tool home (set KUZO_HOME_DIR)");
    }
  }
}

TEST(BuildDirs, TargetDirectoryLocalAndRemote) {
  EXPECT_EQ(lacuret::get_build_base_dir(".").string(), "./build");
  EXPECT_EQ(lacuret::get_target_dir(".", "linux-cxx17", false).string(), "./build/linux-cxx17");
  EXPECT_EQ(lacuret::get_target_dir(".", "linux-cxx17", true).string(), "./build/remote/linux-cxx17");
}

TEST(SetEnv, ChildrenSeeTheValueAndBadNamesRaise) {
  scoped_env probe("KUZO_SET_ENV_PROBE", nullopt);
  lacuret::set_env("KUZO_SET_ENV_PROBE", "first");
  // The second call must replace the first value; std::system then shows that a child process
  // inherits it.
  lacuret::set_env("KUZO_SET_ENV_PROBE", "yes");
  EXPECT_EQ(std::system("test \"$KUZO_SET_ENV_PROBE\" = yes"), 0);
  for (const char* name : {"A=B", ""}) {
    try {
      lacuret::set_env(name, "v");
      ADD_FAILURE() << "no error for '" << name << "'";
    } catch (const boost::process::process_error& e) {
      EXPECT_EQ(e.code().value(), EINVAL);
      EXPECT_STREQ(e.what(), "Invalid argument");
    }
  }
}

TEST(SetEnv, LocaleIsC) {
  scoped_env lc("LC_ALL", nullopt);
  lacuret::set_locale();
  EXPECT_STREQ(std::getenv("LC_ALL"), "C");
  // A default-constructed std::locale copies the global C++ locale, which is separate from the
  // LC_ALL variable checked above.
  EXPECT_EQ(std::locale().name(), "C");
}
}  // namespace
