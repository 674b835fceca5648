#include "qeb/child_processes.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <future>
#include <iterator>
#include <memory>
#include <string>
#include <thread>

extern char** environ;

namespace {
// The state letter of a process, '?' once it is gone.
char state_of(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  const std::string line((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const auto name_end = line.rfind(')');
  return name_end == std::string::npos || name_end + 2 >= line.size() ? '?' : line[name_end + 2];
}

bool becomes_zombie(pid_t pid) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (state_of(pid) != 'Z' && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  return state_of(pid) == 'Z';
}
}  // namespace

// Test bodies run on the process's first thread, to which the kernel hands the orphans, as kuzo's main does.
TEST(ChildProcesses, EndedOrphansAreCollectedAndChildrenOfOtherThreadsKeepTheirStatus) {
  qeb::child_processes::adopt_orphans();
  const std::string orphan_file = testing::TempDir() + "/orphan-" + std::to_string(::getpid());
  std::promise<pid_t> started;
  std::promise<void> collected;
  std::promise<int> status_seen;
  // Programs are started by other threads, as kuzo's commands start theirs: the shell is that thread's child,
  // its background process becomes an orphan of this process once the shell has ended.
  std::thread starter([&] {
    const std::string script = "sleep 0.1 & echo $! > " + orphan_file + "; exit 7";
    const char* argv[] = {"sh", "-c", script.c_str(), nullptr};
    pid_t shell = 0;
    if (::posix_spawn(&shell, "/bin/sh", nullptr, nullptr, const_cast<char**>(argv), environ) != 0) shell = -1;
    started.set_value(shell);
    collected.get_future().wait();
    int status = 0;
    status_seen.set_value(shell > 0 && ::waitpid(shell, &status, 0) == shell && WIFEXITED(status)
                              ? WEXITSTATUS(status)
                              : -1);
  });
  // However the test ends, the starter is let go and joined.
  std::shared_ptr<void> release(nullptr, [&](void*) {
    try {
      collected.set_value();
    } catch (const std::future_error&) {
    }
    starter.join();
  });
  const pid_t shell = started.get_future().get();
  ASSERT_GT(shell, 0);
  ASSERT_TRUE(becomes_zombie(shell));
  pid_t orphan = 0;
  std::ifstream(orphan_file) >> orphan;
  ASSERT_GT(orphan, 0);
  ASSERT_TRUE(becomes_zombie(orphan));

  EXPECT_EQ(qeb::child_processes::collect_ended_orphans(), 1);
  EXPECT_EQ(state_of(orphan), '?');
  EXPECT_EQ(state_of(shell), 'Z');
  collected.set_value();
  EXPECT_EQ(status_seen.get_future().get(), 7);
  std::remove(orphan_file.c_str());
}

// A process may end between the open of its /proc file and the read, which the system then refuses: that is an
// answer (it has gone), not a failure to throw out of the interrupt handler.
TEST(ChildProcesses, StatusIsReadWhileTheProcessLivesAndIsNothingOnceItHasGone) {
  const char* argv[] = {"sleep", "30", nullptr};
  pid_t child = 0;
  ASSERT_EQ(::posix_spawnp(&child, "sleep", nullptr, nullptr, const_cast<char**>(argv), environ), 0);
  const std::string path = "/proc/" + std::to_string(child) + "/stat";
  const int living = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  const int zombie = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  const int gone = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(gone, 0);

  const auto status = qeb::child_processes::read_status(living);
  ASSERT_TRUE(status.has_value());
  EXPECT_TRUE(status->alive);
  EXPECT_EQ(status->parent, ::getpid());
  EXPECT_EQ(status->session, ::getsid(0));

  ::kill(child, SIGKILL);
  ASSERT_TRUE(becomes_zombie(child));
  const auto ended = qeb::child_processes::read_status(zombie);
  ASSERT_TRUE(ended.has_value());
  EXPECT_FALSE(ended->alive);

  ASSERT_EQ(::waitpid(child, nullptr, 0), child);
  EXPECT_FALSE(qeb::child_processes::read_status(gone).has_value());
  for (const int fd : {living, zombie, gone}) ::close(fd);
}
