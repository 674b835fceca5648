#include <gtest/gtest.h>
#include <sys/stat.h>

#include <unistd.h>

#include <chrono>
#include <thread>

#include "qeb/file.hpp"
#include "tests/support/temp_dir.hpp"
#include "web/self_replace.hpp"

namespace {
namespace fs = std::filesystem;
using upgrd::detail::is_plain_component;
using upgrd::detail::is_regular_executable;

// Waits (at most ten seconds) until file holds text.
bool eventually_holds(const fs::path& file, const std::string& text) {
  for (int i = 0; i < 200; ++i) {
    std::error_condition unreadable;
    if (qeb::file::to_string(file.string(), unreadable) == text && !unreadable) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

dev_t device_of(const fs::path& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? st.st_dev : 0;
}
}  // namespace

TEST(self_replace, tags_must_be_one_plain_name) {
  for (const std::string good : {"v0.0.32", "v1.0.0-rc1", "...", ".hidden"}) EXPECT_TRUE(is_plain_component(good)) << good;
  for (const std::string& bad : std::vector<std::string>{"", ".", "..", "a/b", "/x", std::string("v1\0x", 4)})
    EXPECT_FALSE(is_plain_component(bad)) << bad;
}

TEST(self_replace, only_a_regular_file_its_owner_may_run_counts_as_a_program) {
  kuzo_test::temp_dir dir;
  qeb::file::from_string((dir.path() / "run").string(), "#!/bin/sh\n");
  fs::permissions(dir.path() / "run", fs::perms(0755));
  qeb::file::from_string((dir.path() / "plain").string(), "data");
  fs::permissions(dir.path() / "plain", fs::perms(0644));
  fs::create_symlink(dir.path() / "run", dir.path() / "link");
  fs::create_directory(dir.path() / "folder");
  EXPECT_TRUE(is_regular_executable(dir.path() / "run"));
  for (const char* name : {"plain", "link", "folder", "missing"}) EXPECT_FALSE(is_regular_executable(dir.path() / name)) << name;
}

TEST(self_replace, the_swap_renames_paths_with_blanks_and_shell_text_as_they_are) {
  kuzo_test::temp_dir dir;
  const fs::path folder = dir.path() / "my bin; touch pwned $(touch pwned2)";
  const fs::path target = folder / "ku zo";
  const fs::path fresh = dir.path() / "v0.0.32" / "ku zo";
  qeb::file::from_string(target.string(), "old");
  qeb::file::from_string(fresh.string(), "new");

  const fs::path staged = upgrd::detail::stage_beside(fresh, target);
  EXPECT_EQ(staged, fresh);  // same file system: no copy
  upgrd::detail::start_delayed_swap(staged, target, 0);
  EXPECT_TRUE(eventually_holds(target, "new"));
  EXPECT_FALSE(fs::exists(fresh));
  EXPECT_FALSE(fs::exists(dir.path() / "pwned"));
  EXPECT_FALSE(fs::exists(fs::current_path() / "pwned2"));
}

TEST(self_replace, across_file_systems_the_new_program_is_copied_beside_the_old_one_first) {
  kuzo_test::temp_dir dir;
  const fs::path other = "/dev/shm";
  if (!fs::is_directory(other) || ::access(other.c_str(), W_OK) != 0 || device_of(other) == device_of(dir.path()))
    GTEST_SKIP() << "no second writable file system at /dev/shm";
  const fs::path fresh = other / ("kuzo-self-replace-" + std::to_string(::getpid()));
  qeb::file::from_string(fresh.string(), "new");
  fs::permissions(fresh, fs::perms(0755));
  const fs::path target = dir.path() / "kuzo";
  qeb::file::from_string(target.string(), "old");

  const fs::path staged = upgrd::detail::stage_beside(fresh, target);
  fs::remove(fresh);
  EXPECT_EQ(staged.parent_path(), target.parent_path());
  EXPECT_TRUE(is_regular_executable(staged));
  upgrd::detail::start_delayed_swap(staged, target, 0);
  EXPECT_TRUE(eventually_holds(target, "new"));
  EXPECT_TRUE(is_regular_executable(target));
  EXPECT_FALSE(fs::exists(staged));
}
