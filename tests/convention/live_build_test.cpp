/*
 * Tests the live build from single file changes up to the watch itself: how bursts collapse into
 * builds, which paths count as output, which changes call for a rebuild, and how a watch fails or
 * falls back to polling. The filter tests are tables of paths with the answer expected for each,
 * and a failing row prints its path. The settling test runs a real event loop on one thread. The
 * watch tests use the real file system, the last one from a forked child that reports through its
 * exit status.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <boost/asio/post.hpp>
#include <filesystem>
#include <functional>
#include <iostream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "convention/base/cmake_text.hpp"
#include "convention/live/live_build.hpp"
#include "convention/live/live_change_filter.hpp"
#include "convention/live/settled_rebuilds.hpp"
#include "tests/convention/isolated_home.hpp"

namespace {
namespace fs = std::filesystem;
using kuzo_test::isolated_home;
using namespace std::chrono_literals;

TEST(SettledRebuilds, a_burst_costs_one_build_and_changes_during_a_build_exactly_one_more) {
  boost::asio::io_context events;
  int builds = 0;
  // The build callback posts changes to the very object that holds it, which does not exist yet
  // when the lambda is made. It goes through this pointer instead, which has to be set before the
  // loop runs.
  lacuret::settled_rebuilds* self = nullptr;
  lacuret::settled_rebuilds rebuilds(events, 5ms, [&] {
    // What the watcher posts while a build runs waits in the context until the build returns.
    if (++builds == 1)
      for (int i = 0; i < 50; ++i) boost::asio::post(events, [&] { self->change(); });
  });
  self = &rebuilds;
  // Timers fire only inside run(), so all 400 changes are in before the first 5 ms window can end.
  // They cost build 1, and the 50 changes that build posts cost build 2.
  for (int i = 0; i < 400; ++i) rebuilds.change();
  events.run();  // returns once no change and no window is left
  EXPECT_EQ(builds, 2);

  // A context that ran out of work is stopped, and run() would return at once without restart(),
  // leaving the count at 2. The third build shows that the object still works after it went idle.
  events.restart();
  rebuilds.change();
  events.run();
  EXPECT_EQ(builds, 3);
}

TEST(LiveChangeFilter, the_own_build_tree_and_files_kuzo_writes_are_recognised_by_whole_names) {
  struct row {
    const char* directory;
    const char* file;
    bool dropped;
  };
  // Directories carry a trailing slash and the file comes separately. A build directory counts
  // directly under the root, not under src, and seafile-ignore.txt likewise. The temporary files
  // are dropped in src as well, but only with the dot after their prefix.
  for (const row& r : std::vector<row>{{"/p/build/", "x", true},
                                       {"/p/build/linux-cxx17/bin/CMakeFiles/", "a.o", true},
                                       {"/p/", "build", true},
                                       {"/p/", "buildx", false},
                                       {"/p/buildx/", "a", false},
                                       {"/p/src/build/", "a", false},
                                       {"/p/src/", "build", false},
                                       {"/px/build/", "a", false},
                                       {"/p/", "seafile-ignore.txt", true},
                                       {"/p/src/", "seafile-ignore.txt", false},
                                       {"/p/", ".kuzo-tmp.12.34.0", true},
                                       {"/p/src/", ".kuzo-tmp.12.34.0", true},
                                       {"/p/src/", ".kuzo-tmpx", false}}) {
    EXPECT_EQ(lacuret::is_own_output("/p", r.directory, r.file), r.dropped) << r.directory << r.file;
  }
}

TEST(LiveChangeFilter, build_output_of_local_dependencies_and_of_any_build_by_convention) {
  // One dependency lies inside the project and one outside it, and the whole build directory of
  // both is output.
  const std::vector<fs::path> local{"/p/libs/y", "/outside/z"};
  struct row {
    const char* path;
    bool output;
  };
  // The text of /p/libs/yy begins with /p/libs/y, yet it is another directory, so paths must be
  // compared by whole components. Under src, which is no listed dependency, a build directory is
  // output only for what it holds: .kuzostore, or the recipe of the target asked about. That is
  // why the wasm-cxx17 recipe is not output here.
  for (const row& r : std::vector<row>{{"/p/libs/y/build", true},
                                       {"/p/libs/y/build/anything/at/all.txt", true},
                                       {"/outside/z/build/x", true},
                                       {"/p/libs/y/src/y.cpp", false},
                                       {"/p/libs/yy/build/x", false},
                                       {"/p/libs/build.cpp", false},
                                       {"/p/src/w/build/.kuzostore", true},
                                       {"/p/src/w/build/.kuzostore/HEAD", true},
                                       {"/p/src/w/build/linux-cxx17/recipe", true},
                                       {"/p/src/w/build/linux-cxx17/recipe/CMakeLists.txt", true},
                                       {"/p/src/w/build/wasm-cxx17/recipe/CMakeLists.txt", false},
                                       {"/p/src/w/build/notes.txt", false},
                                       {"/p/src/.kuzostore", false}}) {
    EXPECT_EQ(lacuret::is_build_output(r.path, local, "linux-cxx17"), r.output) << r.path;
  }
}

TEST(LiveChangeFilter, changes_call_for_a_rebuild_unless_ignored_or_build_output) {
  isolated_home home;
  const fs::path p = home.work() / "proj";
  isolated_home::write(p, "src/.kuzoignore", "gen/\n");
  std::vector<std::string> rules;
  const std::string target = "linux-cxx17";
  // Engine and rows both use the canonical root, so a symbolic link in the temporary path cannot
  // make them disagree.
  const lacuret::kuzoignore_t engine(fs::canonical(p), rules, target);
  const fs::path root = fs::canonical(p);
  const std::vector<fs::path> local{root / "libs/y"};
  struct row {
    fs::path path;
    bool rebuild;
  };
  // Sources of a local dependency call for a rebuild while its build output does not, and src/gen
  // falls to the rule written above.
  for (const row& r : std::vector<row>{{root / "src/a.cpp", true},
                                       {root / ".vscode/x", true},
                                       {root / "libs/y/y.cpp", true},
                                       {root, true},  // the watcher lost changes
                                       {root / "build/x", false},
                                       {root / "src/gen/g.cpp", false},
                                       {root / "libs/y/build/linux-cxx17/bin/y.o", false}}) {
    EXPECT_EQ(lacuret::calls_for_rebuild(r.path, engine, local, target), r.rebuild) << r.path;
  }
}

TEST(LiveChangeFilter, local_dependencies_are_found_through_nested_files_and_requires_clauses) {
  isolated_home home;
  const fs::path p = home.work() / "proj";
  isolated_home::write(p, ".kuzo/deps", R"({
    "file://libs/y": {},
    "file://../outside": {},
    "file://libs/w": {"requires": {"file://libs/v": {}}},
    "file://libs/other:wasm-cxx17": {},
    "org/repo": {},
    "org/big@file://sub": {}
  })");
  // Paths in a nested file are relative to its own directory, so z is libs/y/z. The entry ../y
  // leads back to libs/y itself: the search has to end on such a cycle and list the directory
  // once.
  isolated_home::write(p, "libs/y/.kuzo/deps", R"({"file://z": {}, "file://../y": {}})");
  EXPECT_THAT(lacuret::local_dependency_directories(p, "linux-cxx17"),
              testing::UnorderedElementsAre(p / "libs/y", p / "libs/y/z", home.work() / "outside", p / "libs/w",
                                            p / "libs/v"));
  EXPECT_THAT(lacuret::local_dependency_directories(home.work() / "nothing", "linux-cxx17"), testing::IsEmpty());
}

struct quiet : efsw::FileWatchListener {
  void handleFileAction(efsw::WatchID, const std::string&, const std::string&, efsw::Actions::Action,
                        std::string) override {}
};

TEST(LiveWatch, a_directory_that_cannot_be_watched_fails_with_the_reason) {
  isolated_home home;
  quiet listener;
  // The quotes and the blank tell the two spellings in the message apart: the path comes quoted
  // first, then raw with a slash added.
  const fs::path file = isolated_home::write(home.work(), "a \"file\"", "x");
  const fs::path missing = home.work() / "missing";
  for (const fs::path& path : {file, missing}) {
    // Starts at a value other than FileNotFound, so the check below proves that the call stored
    // the error before it threw.
    efsw::WatchID id = 0;
    try {
      lacuret::watch_for_changes(path.string(), &listener, id);
      ADD_FAILURE() << "watched " << path;
    } catch (const std::runtime_error& e) {
      EXPECT_EQ(e.what(), "Cannot watch " + lacuret::quoted_path(path.string()) + " for changes : File not found ( " +
                              path.string() + "/ )");
    }
    EXPECT_EQ(id, efsw::Errors::FileNotFound);
  }
  // Starts negative, so a positive id can only come from a watch that was set up.
  efsw::WatchID id = -1;
  EXPECT_NE(lacuret::watch_for_changes(home.work().string(), &listener, id), nullptr);
  EXPECT_GT(id, 0);
}

// A forked child answers with its exit status: gtest assertions do not cross the fork.
int run_in_child(const std::function<int()>& body) {
  const pid_t pid = ::fork();
  // _exit skips the exit handlers and stream flushes inherited from the test process, which would
  // otherwise run in both processes.
  if (pid == 0) ::_exit(body());
  int status = 0;
  ::waitpid(pid, &status, 0);
  // A child killed by a signal gives 100, which no check in the body returns, so it cannot pass
  // for a success.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 100;
}

TEST(LiveWatch, a_remote_file_system_is_polled_and_said_so) {
  isolated_home home;
  const fs::path mount_point = home.work() / "remote";
  fs::create_directory(mount_point);
  quiet listener;
  // The fuse control file system is counted as remote; mounted in a mount namespace of the child's own, it is
  // seen by no other process.
  const int status = run_in_child([&] {
    // These calls need privileges that may be missing, so their failure has a code of its own that
    // becomes a skip. The tree is made private first, because a new mount below a shared one would
    // spread to the parent's namespace.
    if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        ::mount("fusectl", mount_point.c_str(), "fusectl", 0, nullptr) != 0)
      return 10;
    std::ostringstream said;
    // Only the child's copy of std::cout is redirected, as the fork gave it memory of its own.
    std::cout.rdbuf(said.rdbuf());
    efsw::WatchID id = -1;
    const auto watcher = lacuret::watch_for_changes(mount_point.string(), &listener, id);
    // isGeneric() is true when efsw polls instead of using the system's notifications. The codes 1
    // to 3 tell the parent which check failed.
    if (!watcher->isGeneric()) return 1;
    if (id <= 0) return 2;
    if (said.str().find(lacuret::quoted_path(mount_point.string()) + " is on a remote file system") ==
        std::string::npos)
      return 3;
    return 0;
  });
  if (status == 10) GTEST_SKIP() << "cannot mount a file system in a mount namespace of its own";
  EXPECT_EQ(status, 0);
}
}  // namespace
