/*
 * Checks which source decides the distro mode: KUZO_DISTRO_MODE if it is set, else the file
 * .distro.mode in the tool home, else the option passed as argument. Both tests point
 * KUZO_HOME_DIR at a temporary directory and unset QVVK_HOME_DIR, so the user's own tool home
 * plays no part.
 */
#include "app/distro_mode.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>

#include "tests/support/scoped_env.hpp"
#include "tests/support/temp_dir.hpp"

namespace {
namespace fs = std::filesystem;
using kuzo_test::scoped_env;

TEST(DistroMode, EnvironmentThenModeFileThenOption) {
  kuzo_test::temp_dir home;
  scoped_env qvvk("QVVK_HOME_DIR", std::nullopt), kuzo("KUZO_HOME_DIR", home.path().string());
  const fs::path mode_file = home.path() / ".distro.mode";
  struct row {
    std::optional<std::string> env;
    std::optional<std::string> file;
    std::string expected;
  };
  // The file's text must match as a whole: "all" is taken, but "all\n" with its line end falls
  // back to "default".
  const std::vector<row> rows = {
      {std::nullopt, std::nullopt, "default"},
      {"", "all", ""},  // set but empty: the file is not read
      {"custom", "all", "custom"},
      {std::nullopt, "all", "all"},
      {std::nullopt, "all\n", "default"},
      {std::nullopt, "default", "default"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.expected);
    // All rows share one directory, and a row without a file must not find one left by another
    // row.
    fs::remove(mode_file);
    // The unnamed stream closes at the end of this statement, so the text is written before the
    // mode is settled.
    if (r.file) std::ofstream(mode_file) << *r.file;
    scoped_env mode("KUZO_DISTRO_MODE", r.env);
    EXPECT_EQ(kuzo::cli::settle_distro_mode("default"), r.expected);
  }
}

TEST(DistroMode, UnreadableModeFileIsAnError) {
  kuzo_test::temp_dir home;
  scoped_env qvvk("QVVK_HOME_DIR", std::nullopt), kuzo("KUZO_HOME_DIR", home.path().string()),
      mode("KUZO_DISTRO_MODE", std::nullopt);
  fs::create_directory(home.path() / ".distro.mode");
  try {
    kuzo::cli::settle_distro_mode("default");
    FAIL() << "a directory as mode file was read";
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(std::string(e.what()), "Reading File " + (home.path() / ".distro.mode").string() + " error Is a directory");
  }
  fs::remove(home.path() / ".distro.mode");
  fs::create_symlink(home.path() / "nowhere", home.path() / ".distro.mode");  // dangling: exists as an entry
  EXPECT_THROW(kuzo::cli::settle_distro_mode("default"), std::runtime_error);
}
}  // namespace
