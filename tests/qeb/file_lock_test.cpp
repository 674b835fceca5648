#include "qeb/file_lock.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <future>
#include <optional>
#include <string>
#include <thread>

#include "qeb/input_error.hpp"
#include "tests/support/lock_holder.hpp"
#include "tests/support/temp_dir.hpp"

extern char** environ;

namespace {
namespace fs = std::filesystem;

using kuzo_test::free_for_others;
using kuzo_test::lock_holder;

const auto never_waits = [] { ADD_FAILURE() << "waited for a lock nobody else held"; };

TEST(FileLock, waits_once_for_another_process_and_then_holds_it) {
  kuzo_test::temp_dir dir;
  const fs::path file = dir.path() / "sub" / "entry.kuzo.lock";
  { const qeb::file_lock uncontended(file, never_waits); }  // the file and its folder are made

  lock_holder other(file);
  int waits = 0;
  std::optional<qeb::file_lock> mine;
  mine.emplace(file, [&] {
    ++waits;
    other.release();
  });
  EXPECT_EQ(waits, 1);
  EXPECT_FALSE(free_for_others(file));
  mine.reset();
  EXPECT_TRUE(free_for_others(file));
}

TEST(FileLock, a_holder_that_died_left_it_free) {
  kuzo_test::temp_dir dir;
  const fs::path file = dir.path() / "entry.kuzo.lock";
  lock_holder other(file);
  other.kill();
  const qeb::file_lock taken(file, never_waits);
  EXPECT_FALSE(free_for_others(file));
}

// A compiler still running after its kuzo was killed must not keep other kuzo processes waiting.
TEST(FileLock, children_started_while_it_is_held_do_not_keep_it) {
  kuzo_test::temp_dir dir;
  const fs::path file = dir.path() / "entry.kuzo.lock";
  pid_t child = -1;
  {
    const qeb::file_lock held(file);
    char sleep[] = "sleep";
    char seconds[] = "60";
    char* argv[] = {sleep, seconds, nullptr};
    ASSERT_EQ(::posix_spawnp(&child, "sleep", nullptr, nullptr, argv, environ), 0);
  }
  EXPECT_TRUE(free_for_others(file));
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
}

TEST(FileLock, the_holding_thread_takes_it_again_and_other_threads_wait) {
  kuzo_test::temp_dir dir;
  const fs::path file = dir.path() / "entry.kuzo.lock";
  std::optional<qeb::file_lock> outer;
  outer.emplace(file, never_waits);
  // Another spelling of the same file, on the same thread: no wait, and the outer hold goes on after it.
  { const qeb::file_lock nested(dir.path() / "." / "entry.kuzo.lock", never_waits); }
  EXPECT_FALSE(free_for_others(file));

  std::promise<void> waiting;
  std::atomic<bool> taken{false};
  std::thread other([&] {
    const qeb::file_lock second(file, [&] { waiting.set_value(); });
    taken = true;
  });
  waiting.get_future().wait();
  EXPECT_FALSE(taken);
  outer.reset();
  other.join();
  EXPECT_TRUE(taken);
}

TEST(FileLock, a_file_that_cannot_be_opened_is_named_with_the_cause) {
  kuzo_test::temp_dir dir;
  fs::create_directories(dir.path() / "folder.kuzo.lock");
  try {
    qeb::file_lock lock(dir.path() / "folder.kuzo.lock");
    FAIL() << "no error";
  } catch (const qeb::input_error& e) {
    EXPECT_EQ(std::string(e.what()), "Cannot lock " + (dir.path() / "folder.kuzo.lock").string() + ": Is a directory");
  }
  // Beside a folder, not inside it: replacing the folder keeps the lock file.
  EXPECT_EQ(qeb::lock_file_beside("/h/cmake/abc1234/"), fs::path("/h/cmake/abc1234.kuzo.lock"));
  EXPECT_EQ(qeb::lock_file_beside("/h/distro.json"), fs::path("/h/distro.json.kuzo.lock"));
}
}  // namespace
