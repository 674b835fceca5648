/*
 * Checks that libgit2, once started through qeb::libgit2::init, ignores the user's own git
 * configuration and opens repositories owned by others, and that a command_session keeps it
 * running between uses. libgit2 counts its initialisations for the whole process and drops its
 * options when the count reaches zero. The tests therefore depend on balanced init and shutdown
 * calls: one left over would break the exact counts expected by later tests.
 */
#include "qeb/libgit2.hpp"

#include <git2.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "tests/support/scoped_env.hpp"
#include "tests/support/temp_dir.hpp"

namespace {
namespace fs = std::filesystem;

void write(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path) << text;
}

// A failed query is recorded as a test failure and then reads as not ignored, because result stays
// -1.
bool ignored(git_repository* repo, const char* path) {
  int result = -1;
  EXPECT_EQ(git_ignore_path_is_ignored(&result, repo, path), 0);
  return result == 1;
}

// A home whose git configuration ignores *.secret: through the global excludes file, or (with no global
// configuration) through the XDG ignore file.
struct user_with_excludes {
  // Must be declared before home and repo_dir, whose initialisers use its path.
  kuzo_test::temp_dir dir;
  kuzo_test::scoped_env home{"HOME", (dir.path() / "home").string()};
  kuzo_test::scoped_env xdg{"XDG_CONFIG_HOME", std::nullopt};
  fs::path repo_dir = dir.path() / "repo";

  explicit user_with_excludes(bool through_xdg) {
    if (through_xdg) {
      write(dir.path() / "home" / ".config" / "git" / "ignore", "*.secret\n");
    } else {
      write(dir.path() / "excludes", "*.secret\n");
      write(dir.path() / "home" / ".gitconfig", "[core]\n\texcludesFile = " + (dir.path() / "excludes").string() + "\n");
    }
    // The repository's own rule serves as the control: it must keep working when the user's rules
    // are shut out.
    write(repo_dir / ".gitignore", "*.local\n");
  }
};

TEST(Libgit2, OptionsHoldAfterEveryInitialisation) {
  for (int round = 0; round < 2; ++round) {  // the last shutdown resets options; the next init sets them again
    ASSERT_GE(qeb::libgit2::init(), 1);
    int owner_validation = -1;
    ASSERT_EQ(git_libgit2_opts(GIT_OPT_GET_OWNER_VALIDATION, &owner_validation), 0);
    EXPECT_EQ(owner_validation, 0);
    for (const int level : {GIT_CONFIG_LEVEL_SYSTEM, GIT_CONFIG_LEVEL_XDG, GIT_CONFIG_LEVEL_GLOBAL,
                            GIT_CONFIG_LEVEL_PROGRAMDATA}) {
      git_buf path = GIT_BUF_INIT;
      ASSERT_EQ(git_libgit2_opts(GIT_OPT_GET_SEARCH_PATH, level, &path), 0);
      EXPECT_EQ(std::string(path.ptr, path.size), "") << "level " << level;
      git_buf_dispose(&path);
    }
    EXPECT_EQ(qeb::libgit2::shutdown(), 0);
  }
}

// The number of initialisations held, read without changing it.
int held() {
  // git_libgit2_init returns the new count, so one less is what was held before. The plain libgit2
  // calls matter here: qeb's init would make an active command_session take its hold, and the
  // measurement would change the result.
  const int count = git_libgit2_init() - 1;
  git_libgit2_shutdown();
  return count;
}

TEST(Libgit2, ACommandHoldsLibgit2FromItsFirstUseToItsEnd) {
  {
    qeb::libgit2::command_session command;
    EXPECT_EQ(held(), 0);  // not started until someone needs it
    ASSERT_EQ(qeb::libgit2::init(), 1);
    qeb::libgit2::shutdown();
    // The user's own initialisation has been given back, so the one left belongs to the session.
    // That is why the next init returns 2.
    EXPECT_EQ(held(), 1);  // users come and go: the command keeps it up
    ASSERT_EQ(qeb::libgit2::init(), 2);
    qeb::libgit2::shutdown();
    {
      qeb::libgit2::command_session inner;  // a command run by the command
      ASSERT_EQ(qeb::libgit2::init(), 2);
      qeb::libgit2::shutdown();
      EXPECT_EQ(held(), 2);
    }
    EXPECT_EQ(held(), 1);
  }
  EXPECT_EQ(held(), 0);
  { qeb::libgit2::command_session unused; }
  // A session in which nobody called init has nothing to release, so the count stays at zero.
  EXPECT_EQ(held(), 0);
}

TEST(Libgit2, UsersGlobalExcludesDoNotChangeWhatIsIgnored) {
  for (const bool through_xdg : {false, true}) {
    SCOPED_TRACE(through_xdg ? "XDG ignore file" : "global excludes file");
    user_with_excludes user(through_xdg);
    {  // without the switches the user's file does count: the fixture shows the fault
      ASSERT_EQ(git_libgit2_init(), 1);
      git_repository* repo = nullptr;
      ASSERT_EQ(git_repository_init(&repo, user.repo_dir.c_str(), 0), 0);
      EXPECT_TRUE(ignored(repo, "a.secret"));
      git_repository_free(repo);
      // Brings the count back to zero, so that the qeb init below is a real first start and
      // returns 1.
      git_libgit2_shutdown();
    }
    ASSERT_EQ(qeb::libgit2::init(), 1);
    git_repository* repo = nullptr;
    ASSERT_EQ(git_repository_open(&repo, user.repo_dir.c_str()), 0);
    EXPECT_FALSE(ignored(repo, "a.secret"));
    EXPECT_TRUE(ignored(repo, "c.local"));
    git_repository_free(repo);
    qeb::libgit2::shutdown();
  }
}

TEST(Libgit2, AnotherUsersCheckoutOpens) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to hand the checkout to another user";
  kuzo_test::temp_dir dir;
  const fs::path repo_dir = dir.path() / "theirs";
  ASSERT_EQ(git_libgit2_init(), 1);
  git_repository* repo = nullptr;
  ASSERT_EQ(git_repository_init(&repo, repo_dir.c_str(), 0), 0);
  git_repository_free(repo);
  // The iteration leaves out repo_dir itself, which the chown below covers. The id 65534 only has
  // to differ from root's.
  for (const auto& entry : fs::recursive_directory_iterator(repo_dir)) ASSERT_EQ(::lchown(entry.path().c_str(), 65534, 65534), 0);
  ASSERT_EQ(::chown(repo_dir.c_str(), 65534, 65534), 0);
  EXPECT_LT(git_repository_open(&repo, repo_dir.c_str()), 0);  // refused by default
  git_libgit2_shutdown();

  ASSERT_EQ(qeb::libgit2::init(), 1);
  repo = nullptr;
  EXPECT_EQ(git_repository_open(&repo, repo_dir.c_str()), 0);
  git_repository_free(repo);
  qeb::libgit2::shutdown();
}
}  // namespace
