#include "convention/base/tool_child.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "tests/convention/isolated_home.hpp"

namespace {
namespace fs = std::filesystem;
using kuzo_test::isolated_home;

lacuret::child_outcome shell(const std::string& script, const fs::path& start_dir, bool capture = true) {
  fs::create_directories(start_dir);
  return lacuret::run_tool("/bin/sh", {"-c", script}, start_dir, capture);
}

// Both streams far beyond a pipe's capacity, interleaved: a runner reading one after the other would hang.
TEST(ToolChild, CapturesBothStreamsWhole) {
  isolated_home home;
  const auto outcome = shell(
      "i=0; while [ $i -lt 20000 ]; do echo out$i; echo err$i >&2; i=$((i+1)); done; exit 3", home.work());
  EXPECT_EQ(outcome.status, 3);
  EXPECT_EQ(outcome.out.size(), outcome.err.size());
  EXPECT_EQ(outcome.out.substr(0, 10), "out0\nout1\n");
  EXPECT_EQ(outcome.out.substr(outcome.out.size() - 9), "out19999\n");
  EXPECT_EQ(outcome.err.substr(outcome.err.size() - 9), "err19999\n");
}

// Its input is /dev/null, for both kinds of run: a test reading it sees its end, and the first file the child opens
// does not become its standard input.
TEST(ToolChild, StartsInTheDirectoryWithNothingToRead) {
  isolated_home home;
  const fs::path dir = home.work() / "a dir";
  fs::create_directories(dir);
  const auto here = fs::current_path();
  const auto outcome =
      shell("pwd; if read line; then echo read; else echo end; fi; readlink /proc/self/fd/0", dir);
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(outcome.out, fs::canonical(dir).string() + "\nend\n/dev/null\n");
  EXPECT_EQ(shell("test \"$(readlink /proc/self/fd/0)\" = /dev/null", dir, false).status, 0);
  EXPECT_EQ(fs::current_path(), here);
}

TEST(ToolChild, AChildEndedBySignalFailsAndAMissingProgramThrows) {
  isolated_home home;
  EXPECT_EQ(shell("kill -TERM $$", home.work()).status, 128 + 15);
  EXPECT_EQ(shell("kill -TERM $$", home.work(), false).status, 128 + 15);
  EXPECT_EQ(shell("exit 0", home.work(), false).status, 0);
  try {
    lacuret::run_tool((home.work() / "no-such-program").string(), {}, home.work(), true);
    ADD_FAILURE() << "no error";
  } catch (const std::system_error& e) {
    EXPECT_EQ(e.code(), std::errc::no_such_file_or_directory);
  }
}
}  // namespace
