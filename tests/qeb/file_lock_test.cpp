#include "qeb/file_lock.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <fstream>
#include <future>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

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

// Only a regular file is a lock: what a clone or another user put in its place is named, never followed, never
// waited on.
TEST(FileLock, anything_but_a_regular_file_is_refused_with_its_name) {
  kuzo_test::temp_dir dir;
  const fs::path victim = dir.path() / "victim";
  { std::ofstream(victim) << "victim's"; }
  fs::create_directories(dir.path() / "folder.kuzo.lock");
  fs::create_symlink(victim, dir.path() / "link.kuzo.lock");
  fs::create_symlink(dir.path() / "nowhere", dir.path() / "dangling.kuzo.lock");
  ASSERT_EQ(::mkfifo((dir.path() / "fifo.kuzo.lock").c_str(), 0600), 0);
  const std::vector<std::pair<std::string, std::string>> rows = {
      {"folder.kuzo.lock", "Is a directory"},
      {"link.kuzo.lock", "a symbolic link is there, not a regular file"},
      {"dangling.kuzo.lock", "a symbolic link is there, not a regular file"},
      {"fifo.kuzo.lock", "not a regular file"},
  };
  for (const auto& [name, why] : rows) {
    const fs::path file = dir.path() / name;
    try {
      qeb::file_lock lock(file, never_waits);
      ADD_FAILURE() << name << ": no error";
    } catch (const qeb::input_error& e) {
      EXPECT_EQ(std::string(e.what()), "Cannot lock " + file.string() + ": " + why);
    }
  }
  EXPECT_FALSE(fs::exists(fs::symlink_status(dir.path() / "nowhere")));
  struct stat status {};
  ASSERT_EQ(::stat(victim.c_str(), &status), 0);
  EXPECT_EQ(status.st_size, 8);

  // Owner-only: no other user can open it to hold it.
  const mode_t old_mask = ::umask(0);
  { const qeb::file_lock made(dir.path() / "new.kuzo.lock", never_waits); }
  ::umask(old_mask);
  ASSERT_EQ(::stat((dir.path() / "new.kuzo.lock").c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 07777, 0600u);

  // Beside a folder, not inside it: replacing the folder keeps the lock file.
  EXPECT_EQ(qeb::lock_file_beside("/h/cmake/abc1234/"), fs::path("/h/cmake/abc1234.kuzo.lock"));
  EXPECT_EQ(qeb::lock_file_beside("/h/distro.json"), fs::path("/h/distro.json.kuzo.lock"));
}

// Plays a file system through the lock's seam for the scope.
struct scoped_flock {
  explicit scoped_flock(int (*call)(int, int)) : old(std::exchange(qeb::detail::flock_call, call)) {}
  ~scoped_flock() { qeb::detail::flock_call = old; }
  int (*old)(int, int);
};

// NFS emulates flock with byte-range locks, and an exclusive one needs a descriptor open for writing: a read-only
// one gets EBADF.
int nfs_flock(int fd, int operation) {
  if ((::fcntl(fd, F_GETFL) & O_ACCMODE) == O_RDONLY) {
    errno = EBADF;
    return -1;
  }
  return ::flock(fd, operation);
}

TEST(FileLock, a_file_system_that_locks_only_writable_descriptors_is_locked) {
  kuzo_test::temp_dir dir;
  const fs::path file = dir.path() / "entry.kuzo.lock";
  const scoped_flock nfs(nfs_flock);
  std::optional<qeb::file_lock> held;
  EXPECT_NO_THROW(held.emplace(file, never_waits));
  EXPECT_FALSE(free_for_others(file));
}

int no_locks(int, int) {
  errno = ENOLCK;
  return -1;
}

// Captures what is printed on standard output (where kuzo's lines go) for the scope.
struct captured_stdout {
  captured_stdout() : old(std::cout.rdbuf(text.rdbuf())) {}
  ~captured_stdout() { std::cout.rdbuf(old); }
  std::ostringstream text;
  std::streambuf* old;
};

// Without locks the work goes on, and the user learns once per folder that two kuzo there are not kept apart.
TEST(FileLock, a_file_system_without_locks_is_said_once_per_folder_and_the_work_goes_on) {
  kuzo_test::temp_dir dir;
  const scoped_flock none(no_locks);
  captured_stdout out;
  for (const char* name : {"a/first.kuzo.lock", "a/second.kuzo.lock", "b/third.kuzo.lock", "a/first.kuzo.lock"})
    EXPECT_NO_THROW(qeb::file_lock(dir.path() / name, never_waits)) << name;
  std::string text = out.text.str();
  text.erase(std::remove_if(text.begin(), text.end(), [](char c) { return c == '\x1b'; }), text.end());
  const auto said = [&](const char* folder) {
    const std::string line = "Files in " + (dir.path() / folder).string() +
                             " cannot be locked (No locks available): going on without locks there\n";
    std::size_t count = 0;
    for (auto at = text.find(line); at != std::string::npos; at = text.find(line, at + 1)) ++count;
    return count;
  };
  EXPECT_EQ(said("a"), 1u) << text;
  EXPECT_EQ(said("b"), 1u) << text;
}
}  // namespace
