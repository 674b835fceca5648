/*
 * Makes real changes in a directory tree and checks what the watcher reports for them. Tests build
 * a world and act on it; root is the watched tree and outside a place next to it that is not
 * watched, so a rename across the two shows the watcher only half of the move. A wait proves that
 * an event came, while a check that one did not come needs a flush or a later event first. Tests
 * that lower limits or change user do so in a forked child, which answers with an exit status.
 */
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <future>
#include <thread>

#include "tests/third/watcher/world.hpp"
#include "third/watcher/file_watcher_inotify.hpp"

namespace {
using namespace watcher_test;
using efsw::Actions::Add;
using efsw::Actions::Delete;
using efsw::Actions::Modified;
using efsw::Actions::Moved;

struct scenario_t {
  const char* name;
  // Runs before the watcher starts, so what it makes is part of the starting tree.
  std::function<void(world&)> prepare;
  std::function<void(world&)> act;
};

// Each scenario runs in a fresh tree; act() performs the changes and asserts what must be reported.
const scenario_t scenarios[] = {
    {"create gives added", [](world&) {},
     [](world& w) {
       touch(w.root + "a.txt");
       EXPECT_TRUE(w.wait(Add, w.root, "a.txt"));
     }},
    {"save in place gives two or more modified", [](world& w) { touch(w.root + "f"); },
     [](world& w) {
       touch(w.root + "f");
       // A save gives a modify and a close-write event, both reported as Modified, so seeing the
       // first one is not enough.
       EXPECT_TRUE(w.rec.wait_for([&](const events_t& e) { return count(e, Modified, w.root, "f") >= 2; }));
     }},
    {"rename in one directory gives one moved with the old name", [](world& w) { touch(w.root + "f"); },
     [](world& w) {
       fs::rename(w.root + "f", w.root + "g");
       EXPECT_TRUE(w.wait(Moved, w.root, "g"));
       // A second Moved or a stray Delete could still be on its way, so the counts below are taken
       // only after the flush.
       w.flush();
       const auto e = w.rec.events();
       EXPECT_EQ(count(e, Moved, w.root, "g"), 1u);
       EXPECT_EQ(e[static_cast<std::size_t>(index_of(e, Moved, w.root, "g"))].old, "f");
       EXPECT_FALSE(has(e, Delete, w.root, "f"));
     }},
    {"move out gives deleted", [](world& w) { touch(w.root + "f"); },
     [](world& w) {
       // The kernel reports a move as two halves, and the one for outside is missing because
       // nothing watches there; a half without its partner becomes a Delete.
       fs::rename(w.root + "f", w.outside + "f");
       EXPECT_TRUE(w.wait(Delete, w.root, "f"));
     }},
    {"move in gives added then modified", [](world& w) { touch(w.outside + "f"); },
     [](world& w) {
       fs::rename(w.outside + "f", w.root + "f");
       ASSERT_TRUE(w.wait(Modified, w.root, "f"));
       const auto e = w.rec.events();
       EXPECT_LT(index_of(e, Add, w.root, "f"), index_of(e, Modified, w.root, "f"));
       // An event that was not found has a negative index and would pass the comparison above.
       EXPECT_GE(index_of(e, Add, w.root, "f"), 0);
     }},
    {"move between watched directories",
     [](world& w) {
       w.mkdirs(w.root + "a");
       w.mkdirs(w.root + "b");
       touch(w.root + "a/f");
     },
     [](world& w) {
       fs::rename(w.root + "a/f", w.root + "b/f");
       EXPECT_TRUE(w.wait(Delete, w.root + "a/", "f"));
       // The list is read as soon as Delete has come, so Add and Modified must have been reported
       // by then.
       const auto e = w.rec.events();
       EXPECT_TRUE(has(e, Add, w.root + "b/", "f"));
       EXPECT_TRUE(has(e, Modified, w.root + "b/", "f"));
     }},
    {"mkdir then a file inside reaches the listener", [](world&) {},
     [](world& w) {
       fs::create_directory(w.root + "d");
       ASSERT_TRUE(w.wait(Add, w.root, "d"));
       // The new directory gets its own watch only after the kernel has announced it, so a single
       // file made at once could be missed.
       EXPECT_TRUE(w.touch_until_seen(w.root + "d/"));
     }},
    {"rm -r of a watched subtree unwatches it",
     [](world& w) {
       w.mkdirs(w.root + "t/u");
       touch(w.root + "t/u/f");
     },
     [](world& w) {
       fs::remove_all(w.root + "t");
       ASSERT_TRUE(w.wait(Delete, w.root, "t"));
       // A stale registration would keep the recreated directory from being watched.
       fs::create_directories(w.root + "t/u");
       ASSERT_TRUE(w.wait(Add, w.root, "t"));
       EXPECT_TRUE(w.touch_until_seen(w.root + "t/"));
     }},
    {"watched subtree moved out gives deletions deepest first", [](world& w) { w.mkdirs(w.root + "t/u/v"); },
     [](world& w) {
       fs::rename(w.root + "t", w.outside + "t");
       ASSERT_TRUE(w.wait(Delete, w.root, "t"));
       auto e = w.rec.events();
       const long v = index_of(e, Delete, w.root + "t/u/", "v");
       const long u = index_of(e, Delete, w.root + "t/", "u");
       const long t = index_of(e, Delete, w.root, "t");
       EXPECT_GE(v, 0);
       EXPECT_LT(v, u);
       EXPECT_LT(u, t);
       // A kernel watch follows the directory, not its path. One left in place would report this
       // file under the old path.
       touch(w.outside + "t/u/v/x");
       w.flush();
       e = w.rec.events();
       EXPECT_EQ(count(e, Delete, w.root, "t"), 1u);
       EXPECT_FALSE(any_under(e, w.outside));
       EXPECT_FALSE(has(e, Modified, w.root + "t/u/v/", "x"));
     }},
    // A file moved out must not leave its name behind for the next directory moved in.
    {"directory moved in after a file moved out is watched",
     [](world& w) {
       w.mkdirs(w.root + "d");
       touch(w.root + "d/f");
       w.mkdirs(w.outside + "n");
     },
     [](world& w) {
       fs::rename(w.root + "d/f", w.outside + "f");
       ASSERT_TRUE(w.wait(Delete, w.root + "d/", "f"));
       fs::rename(w.outside + "n", w.root + "d/n");
       ASSERT_TRUE(w.wait(Add, w.root + "d/", "n"));
       // If the half move of f were still remembered, n would be taken for its new name and
       // reported as Moved.
       EXPECT_FALSE(has(w.rec.events(), Moved, w.root + "d/", "n"));
       EXPECT_TRUE(w.touch_until_seen(w.root + "d/n/"));
     }},
    {"renamed directory keeps reporting under its new name",
     [](world& w) {
       w.mkdirs(w.root + "d");
       w.mkdirs(w.outside + "n");
     },
     [](world& w) {
       fs::rename(w.root + "d", w.root + "e");
       ASSERT_TRUE(w.wait(Moved, w.root, "e"));
       fs::rename(w.outside + "n", w.root + "e/n");
       ASSERT_TRUE(w.wait(Add, w.root + "e/", "n"));
       EXPECT_TRUE(w.touch_until_seen(w.root + "e/"));
       EXPECT_TRUE(w.touch_until_seen(w.root + "e/n/"));
     }},
    {"two directories moved out at once leave no stale watch",
     [](world& w) {
       w.mkdirs(w.root + "a");
       w.mkdirs(w.root + "b");
     },
     [](world& w) {
       // Two halves without a partner can arrive back to back; the second must not push out the
       // first before its watch is removed.
       fs::rename(w.root + "a", w.outside + "a");
       fs::rename(w.root + "b", w.outside + "b");
       ASSERT_TRUE(w.wait(Delete, w.root, "a"));
       ASSERT_TRUE(w.wait(Delete, w.root, "b"));
       touch(w.outside + "a/x");
       touch(w.outside + "b/x");
       w.flush();
       const auto e = w.rec.events();
       EXPECT_FALSE(any_under(e, w.root + "a/"));
       EXPECT_FALSE(any_under(e, w.root + "b/"));
     }},
    {"directory moved between watched directories stays watched at its new place",
     [](world& w) {
       w.mkdirs(w.root + "src/util/deep");
       w.mkdirs(w.root + "lib");
     },
     [](world& w) {
       fs::rename(w.root + "src/util", w.root + "lib/util");
       ASSERT_TRUE(w.wait(Add, w.root + "lib/", "util"));
       ASSERT_TRUE(w.wait(Delete, w.root + "src/", "util"));
       EXPECT_TRUE(w.touch_until_seen(w.root + "lib/util/"));
       EXPECT_TRUE(w.touch_until_seen(w.root + "lib/util/deep/"));
       // Unlike a move out of the tree, a move inside it gives no Delete for the directories below
       // the moved one.
       EXPECT_FALSE(any_under(w.rec.events(), w.root + "src/util/"));
     }},
};

// Editors, stash and code generators put a directory in place of another within milliseconds: whatever order the
// kernel reports the moves in, the directory now at the path is the one watched.
struct swap_t {
  const char* name;
  std::string old_to;    // where the old src goes, relative to the world's base
  std::string new_from;  // where the new src comes from
};

const swap_t swaps[] = {
    {"old out, new in from outside", "outside/old", "outside/staging/src"},
    {"old out, new from inside the tree", "outside/old", "root/staging/src"},
    {"old kept inside, new in from outside", "root/old", "outside/staging/src"},
    {"old kept inside, new from inside the tree", "root/old", "root/staging/src"},
    {"moved out and straight back", "outside/src", "outside/src"},
};

TEST(Inotify, SwappedDirectoryIsWatched) {
  for (const auto& s : swaps) {
    SCOPED_TRACE(s.name);
    world w;
    w.mkdirs(w.root + "src/util");
    w.mkdirs(w.root + "staging");
    w.mkdirs(w.outside + "staging");
    const std::string from = w.base + "/" + s.new_from;
    // When both are the same, the first rename creates the source of the second; a filled
    // directory made here would make that first rename fail.
    if (s.new_from != s.old_to) w.mkdirs(from + "/util");
    w.start();
    // A fatal assertion inside start only leaves start, so the test has to stop here itself.
    if (testing::Test::HasFatalFailure()) return;
    // There is no wait between the two renames: by the time the watcher handles the first, another
    // directory may already sit at the path.
    fs::rename(w.root + "src", w.base + "/" + s.old_to);
    fs::rename(from, w.root + "src");
    EXPECT_TRUE(w.touch_until_seen(w.root + "src/util/"));
    EXPECT_TRUE(w.touch_until_seen(w.root + "src/"));
  }
}

TEST(Inotify, ParentRenamedTwiceQuicklyKeepsItsSubdirectoriesWatched) {
  world w;
  w.mkdirs(w.root + "p/child/deep");
  w.start();
  fs::rename(w.root + "p", w.root + "q");
  // When the first rename is handled, q may be gone already, so looking the directory up by that
  // path can fail.
  fs::rename(w.root + "q", w.root + "r");
  EXPECT_TRUE(w.touch_until_seen(w.root + "r/child/deep/"));
  EXPECT_TRUE(w.touch_until_seen(w.root + "r/child/"));
  // Moved back under the first name after the watcher has seen the renames.
  fs::rename(w.root + "r", w.root + "p");
  EXPECT_TRUE(w.touch_until_seen(w.root + "p/child/deep/"));
}

TEST(Inotify, ScenarioTable) {
  for (const auto& s : scenarios) {
    SCOPED_TRACE(s.name);
    world w;
    s.prepare(w);
    w.start();
    if (testing::Test::HasFatalFailure()) return;
    s.act(w);
  }
}

TEST(Inotify, AddWatchErrors) {
  world w;
  w.fw = std::make_unique<efsw::FileWatcher>();
  touch(w.root + "file");
  EXPECT_EQ(w.fw->addWatch(w.root + "file", &w.rec), efsw::Errors::FileNotFound);
  EXPECT_EQ(w.fw->addWatch(w.root + "missing", &w.rec), efsw::Errors::FileNotFound);
  EXPECT_EQ(efsw::Errors::Log::getLastErrorLog(), "File not found ( " + w.root + "missing/ )");

  ASSERT_GT(w.fw->addWatch(w.root, &w.rec, true), 0);
  EXPECT_EQ(w.fw->addWatch(w.root, &w.rec, true), efsw::Errors::FileRepeated);
  EXPECT_EQ(efsw::Errors::Log::getLastErrorLog(), "File reapeated in watches ( " + w.root + " )");
  EXPECT_EQ(w.fw->directories(), std::vector<std::string>{w.root});

  w.fw->removeWatch(w.root);
  EXPECT_TRUE(w.fw->directories().empty());
}

TEST(Inotify, SymbolicLinks) {
  world w;
  w.mkdirs(w.outside + "target");
  w.mkdirs(w.base + "/real");
  fs::create_directory_symlink(w.outside + "target", w.root + "link");
  fs::create_directory_symlink(w.base + "/real", w.base + "/top");
  w.fw = std::make_unique<efsw::FileWatcher>();
  ASSERT_GT(w.fw->addWatch(w.root, &w.rec, true), 0);
  // The top directory is followed when it is a link; the watch sits on its target.
  ASSERT_GT(w.fw->addWatch(w.base + "/top", &w.rec, true), 0);
  // The link inside root is not followed, even in a recursive watch, so link/ is missing from the
  // list.
  EXPECT_EQ(w.fw->directories(), (std::vector<std::string>{w.root, w.base + "/real/"}));
  w.fw->watch();

  touch(w.outside + "target/x");
  touch(w.base + "/real/y");
  // x was made before y, so once y is seen and the flush is done, a report of x would be in the
  // list too.
  ASSERT_TRUE(w.wait(Add, w.base + "/real/", "y"));
  w.flush();
  const auto e = w.rec.events();
  EXPECT_FALSE(any_under(e, w.root + "link/"));
  EXPECT_FALSE(any_under(e, w.outside));
}

// When the kernel queue overflows, changes are lost: the tree is rescanned and the watched directory itself is
// reported as changed.
TEST(Inotify, QueueOverflowRescansTheTreeAndReportsTheWatchedDirectory) {
  world w;
  w.mkdirs(w.root + "leaving/sub");
  // Used when the limit cannot be read: a stream that fails to open leaves the variable as it is.
  // With 16384, 8256 appends give at least 16512 events, more than the queue takes. The two kinds
  // alternate, so the kernel does not merge them as it does equal neighbours.
  std::size_t queue_limit = 16384;
  std::ifstream("/proc/sys/fs/inotify/max_queued_events") >> queue_limit;
  w.fw = std::make_unique<efsw::FileWatcher>();
  ASSERT_GT(w.fw->addWatch(w.root, &w.rec, true), 0);
  // Each append gives a modify and a close-write event; nothing is read until watch() starts.
  for (std::size_t i = 0; i < queue_limit / 2 + 64; ++i) touch(w.root + "f");
  // The queue is full: the kernel drops what these make.
  w.mkdirs(w.root + "newdir/inner");
  fs::rename(w.root + "leaving", w.outside + "leaving");
  w.fw->watch();
  // The watched directory is named as an entry of its parent, here root in the base directory.
  EXPECT_TRUE(w.wait(Modified, w.base + "/", "root"));
  EXPECT_TRUE(w.touch_until_seen(w.root + "newdir/"));
  EXPECT_TRUE(w.touch_until_seen(w.root + "newdir/inner/"));
  touch(w.outside + "leaving/x");
  touch(w.outside + "leaving/sub/x");
  w.flush();
  // The event for the move out was lost as well, so only the rescan can find that the old watches
  // have to go.
  EXPECT_FALSE(any_under(w.rec.events(), w.root + "leaving/"));
}

// Child process helpers: a forked child cannot use gtest assertions, so it answers with its exit status.
int run_in_child(const std::function<int()>& body) {
  const pid_t pid = ::fork();
  // _exit leaves out destructors and exit handlers; otherwise the child could also tear down the
  // parent's world.
  if (pid == 0) ::_exit(body());
  int status = 0;
  ::waitpid(pid, &status, 0);
  // A child killed by signal 6 gives 106, which stays apart from the small codes the bodies
  // return.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 100 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
}

// With no descriptor left the kernel backend cannot start.
void exhaust_descriptors() {
  // dup returns the lowest free number. If that is 5, a limit of 5 lets descriptors 0 to 4 live on
  // and makes any new one fail. The hard limit falls too, and an ordinary process may not raise it
  // again, so this belongs in a child.
  const int lowest_free = ::dup(0);
  ::close(lowest_free);
  rlimit limit{static_cast<rlim_t>(lowest_free), static_cast<rlim_t>(lowest_free)};
  ::setrlimit(RLIMIT_NOFILE, &limit);
}

TEST(Inotify, WithoutDescriptorsPollingTakesOverAndTheBackendAnswersUnspecified) {
  world w;
  const int status = run_in_child([&] {
    {
      // The undefined-behaviour sanitizer checks an object's type through a pipe, which needs descriptors:
      // let it meet these types while there are still some.
      efsw::FileWatcher kernel;
      efsw::FileWatcher polling(true);
      efsw::FileWatcherInotify direct(&kernel);
      kernel.addWatch(w.root, &w.rec, true);
      polling.addWatch(w.root, &w.rec, true);
      direct.addWatch(w.root, &w.rec, true);
    }
    exhaust_descriptors();
    efsw::FileWatcher facade;
    // Each failed check has its own code, so the status printed by the parent tells which one it
    // was.
    if (!facade.isGeneric()) return 4;
    if (facade.addWatch(w.root, &w.rec, true) != 1) return 5;
    efsw::FileWatcherInotify direct(&facade);
    if (direct.initOK()) return 1;
    if (direct.addWatch(w.root, &w.rec, true) != efsw::Errors::Unspecified) return 2;
    if (efsw::Errors::Log::getLastErrorLog() != w.root) return 3;
    return 0;
  });
  EXPECT_EQ(status, 0);
}

TEST(Inotify, UnreadableDirectoryAnswersNotReadable) {
  world w;
  // Lets the other user pass through to locked without reading anything on the way.
  fs::permissions(w.base, fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
  fs::permissions(w.root, fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
  const std::string locked = w.root + "locked";
  fs::create_directory(locked);
  fs::permissions(locked, fs::perms::owner_write | fs::perms::owner_exec);
  const int status = run_in_child([&] {
    // Root may read any directory, so the child gives up its rights, the group first because that
    // is no longer allowed once the user has changed.
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) return 10;
    if (!efsw::FileInfo::exists(locked)) return 11;
    efsw::FileWatcher facade;
    return facade.addWatch(locked, &w.rec) == efsw::Errors::FileNotReadable ? 0 : 1;
  });
  if (status == 10 || status == 11) GTEST_SKIP() << "cannot act as an unprivileged user on " << locked;
  EXPECT_EQ(status, 0);
}

// Shutting down while events keep coming must never hang.
TEST(Inotify, CreateDestroyCyclesUnderLoad) {
  world w;
  std::atomic<bool> stop{false};
  std::thread writer([&] {
    int i = 0;
    while (!stop) touch(w.root + "w" + std::to_string(i++ % 20));
  });
  auto cycles = std::async(std::launch::async, [&] {
    for (int i = 0; i < 50; ++i) {
      // Declared before fw so that it is destroyed after it; the watcher may still call it until
      // it has stopped.
      recorder rec;
      efsw::FileWatcher fw;
      fw.addWatch(w.root, &rec, true);
      fw.watch();
    }
  });
  const bool finished = cycles.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
  stop = true;
  writer.join();
  if (!finished) {
    ADD_FAILURE() << "create/destroy cycles did not finish: deadlock at shutdown";
    // The future of std::async waits in its destructor, so a normal return would hang on the very
    // deadlock just reported.
    std::_Exit(1);
  }
}
}  // namespace
