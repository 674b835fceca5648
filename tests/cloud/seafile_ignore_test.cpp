/*
 * Checks how the ignore file in a project directory follows the sync-build flag: false leaves a
 * file holding exactly one entry, true removes it. Each test works in its own temporary directory
 * and looks at the resulting file, its inode or the error raised.
 */
#include "cloud/seafile_ignore.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "tests/support/temp_dir.hpp"

namespace fs = std::filesystem;
using lacuret::file_synchronization::create_or_remove_seafile_ignore;

namespace {
// Binary mode keeps the bytes as stored; a file that cannot be opened reads as an empty string.
std::string read(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}
}  // namespace

TEST(SeafileIgnore, WritesExactlyBuildSlashReplacingOldContent) {
  kuzo_test::temp_dir dir;
  const auto file = dir.path() / "seafile-ignore.txt";
  // Longer than the new content, so an overwrite without truncation would leave a visible tail.
  std::ofstream(file) << "old\ncontent that is longer\n";
  create_or_remove_seafile_ignore(false, dir.path(), "linux-cxx17");
  EXPECT_EQ(read(file), "build/");
  // An unchanged file is left as it is (same inode: no rename over it), so watchers see no change.
  struct stat before {};
  ASSERT_EQ(::stat(file.c_str(), &before), 0);
  // Another target with the same expected content, so this call has nothing to change.
  create_or_remove_seafile_ignore(false, dir.path(), "wasm-cxx17");
  EXPECT_EQ(read(file), "build/");
  struct stat after {};
  ASSERT_EQ(::stat(file.c_str(), &after), 0);
  EXPECT_EQ(before.st_ino, after.st_ino);
}

TEST(SeafileIgnore, SyncBuildRemovesTheFileAndToleratesItsAbsence) {
  kuzo_test::temp_dir dir;
  const auto file = dir.path() / "seafile-ignore.txt";
  create_or_remove_seafile_ignore(false, dir.path(), "linux-cxx17");
  // Without this, the removal below could pass on a file that was never there.
  ASSERT_TRUE(fs::exists(file));
  create_or_remove_seafile_ignore(true, dir.path(), "linux-cxx17");
  EXPECT_FALSE(fs::exists(file));
  EXPECT_NO_THROW(create_or_remove_seafile_ignore(true, dir.path(), "linux-cxx17"));
}

TEST(SeafileIgnore, UnwritableProjectRaisesTheWriterError) {
  kuzo_test::temp_dir dir;
  const auto project = dir.path() / "p";
  fs::create_directory(project);
  // Creating a file needs write permission on its directory, so taking that away is enough to make
  // the write fail.
  fs::permissions(project, fs::perms::owner_read | fs::perms::owner_exec);
  if (::access(project.c_str(), W_OK) == 0) GTEST_SKIP() << "running with rights that ignore permissions";
  try {
    create_or_remove_seafile_ignore(false, project, "linux-cxx17");
    // Does not return from the test as FAIL would, so the permissions are still restored at the
    // end.
    ADD_FAILURE() << "expected the write to fail";
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(std::string(e.what()).rfind("Writing File " + (project / "seafile-ignore.txt").string() + " error ", 0),
              0u)
        << e.what();
  }
  fs::permissions(project, fs::perms::owner_all);
}
