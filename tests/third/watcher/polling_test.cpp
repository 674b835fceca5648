/*
 * Drives the polling backend through a table of file system changes and checks which events reach
 * the recorder. A table entry has a prepare step, which runs before the watcher starts and so
 * belongs to its first view of the tree, and an act step, which makes the change under test.
 * Polling::Reports runs the entries: it builds a fresh world, prepares it, starts the watcher,
 * waits for a pass to end and then acts. Waits prove that an event came; a further pass_over comes
 * before the checks that an event is absent in the rename and move cases. The last test needs no
 * events and looks at watch ids, error codes and the directory list.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>

#include "tests/third/watcher/world.hpp"

namespace {
using namespace watcher_test;
using efsw::Actions::Add;
using efsw::Actions::Delete;
using efsw::Actions::Modified;
using efsw::Actions::Moved;

// Pins a path's modification time, so a test controls what changes below the second.
void set_mtime(const std::string& path, long seconds, long nanoseconds) {
  // utimensat takes the access time first and the modification time second; both get the same
  // value.
  const timespec times[2] = {{seconds, nanoseconds}, {seconds, nanoseconds}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
}

void write_file(const std::string& path, const std::string& text) {
  // Truncating rewrites the file in place, so going from "one" to "two" keeps both the inode and
  // the size of three bytes.
  std::ofstream out(path, std::ios::trunc);
  out << text;
}

// "~end" sorts after every other name, so it is polled last in a pass: once a change in it is reported, the
// pass is over and the next one starts with the top directory a second later.
void pass_over(world& w) {
  // Static, so a name is not used twice in a process. A repeated name would match an Add already
  // recorded in the same world, and the wait would return before any new pass.
  static int probes = 0;
  const std::string name = "probe" + std::to_string(probes++);
  touch(w.root + "~end/" + name);
  ASSERT_TRUE(w.wait(Add, w.root + "~end/", name)) << "no pass ended";
}

struct polling_case {
  const char* name;
  std::function<void(world&)> prepare;
  std::function<void(world&)> act;
};

const polling_case cases[] = {
    {"Create", [](world&) {},
     [](world& w) {
       touch(w.root + "a.txt");
       EXPECT_TRUE(w.wait(Add, w.root, "a.txt"));
     }},
    {"ChangeWithinOneSecond",
     [](world& w) {
       write_file(w.root + "f", "one");
       set_mtime(w.root + "f", 1000000000, 0);
     },
     [](world& w) {
       // Same size, same second: only the sub-second time tells.
       write_file(w.root + "f", "two");
       // The write has just set the time to now. This puts it back to the prepared second, leaving
       // 500 ns as the whole difference.
       set_mtime(w.root + "f", 1000000000, 500);
       EXPECT_TRUE(w.wait(Modified, w.root, "f"));
     }},
    {"RenameGivesMovedWithTheOldName", [](world& w) { touch(w.root + "f"); },
     [](world& w) {
       fs::rename(w.root + "f", w.root + "g");
       ASSERT_TRUE(w.wait(Moved, w.root, "g"));
       // Moved has arrived, but a stray Add or Delete could still follow; the absence checks below
       // mean something only after another pass.
       pass_over(w);
       const auto e = w.rec.events();
       EXPECT_EQ(e[static_cast<std::size_t>(index_of(e, Moved, w.root, "g"))].old, "f");
       EXPECT_FALSE(has(e, Add, w.root, "g"));
       EXPECT_FALSE(has(e, Delete, w.root, "f"));
     }},
    {"DeleteWithinOneSecond",
     [](world& w) {
       touch(w.root + "f");
       // Has to follow the touch, since creating f updates the directory's own time. The later
       // probes are created inside ~end and leave the time of root alone.
       set_mtime(w.root, 1000000000, 0);
     },
     [](world& w) {
       fs::remove(w.root + "f");
       set_mtime(w.root, 1000000000, 500);
       EXPECT_TRUE(w.wait(Delete, w.root, "f"));
     }},
    {"DirectoryMovedInReportsItselfAndDeeperFiles",
     [](world& w) {
       w.mkdirs(w.outside + "d/s");
       touch(w.outside + "d/f");
       touch(w.outside + "d/s/g");
     },
     [](world& w) {
       fs::rename(w.outside + "d", w.root + "d");
       ASSERT_TRUE(w.wait(Add, w.root, "d"));
       ASSERT_TRUE(w.wait(Add, w.root + "d/s/", "g"));
       pass_over(w);
       // A file directly inside the moved directory gets no event of its own, while one a level
       // deeper does: d/f stays silent, d/s/g is reported.
       EXPECT_FALSE(has(w.rec.events(), Add, w.root + "d/", "f"));
       touch(w.root + "d/s/h");
       EXPECT_TRUE(w.wait(Add, w.root + "d/s/", "h"));
     }},
    {"RemovedTreeReportsTopDown",
     [](world& w) {
       w.mkdirs(w.root + "t/u");
       touch(w.root + "t/u/f");
       touch(w.root + "t/x");
     },
     [](world& w) {
       // Taken out in one step, so no pass sees the tree half removed.
       fs::rename(w.root + "t", w.outside + "t");
       // outside/ is not watched, so deleting the tree there adds no events.
       fs::remove_all(w.outside + "t");
       ASSERT_TRUE(w.wait(Delete, w.root + "t/u/", "f"));
       const auto e = w.rec.events();
       const long t = index_of(e, Delete, w.root, "t");
       const long x = index_of(e, Delete, w.root + "t/", "x");
       const long u = index_of(e, Delete, w.root + "t/", "u");
       const long f = index_of(e, Delete, w.root + "t/u/", "f");
       // index_of gives -1 for an absent event, so this check and the rising chain after it also
       // prove that x, u and f were reported. File x comes before directory u although u sorts
       // first by name.
       EXPECT_GE(t, 0);
       EXPECT_LT(t, x);
       EXPECT_LT(x, u);
       EXPECT_LT(u, f);
     }},
    {"RenamedDirectoryKeepsItsSubtreeWatched", [](world& w) { w.mkdirs(w.root + "d/s"); },
     [](world& w) {
       fs::rename(w.root + "d", w.root + "e");
       ASSERT_TRUE(w.wait(Moved, w.root, "e"));
       touch(w.root + "e/s/x");
       ASSERT_TRUE(w.wait(Add, w.root + "e/s/", "x"));
       pass_over(w);
       EXPECT_FALSE(any_under(w.rec.events(), w.root + "d/"));
     }},
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// polling_case.
void PrintTo(const polling_case& c, std::ostream* out) { *out << c.name; }

class Polling : public testing::TestWithParam<polling_case> {};

TEST_P(Polling, Reports) {
  world w;
  w.mkdirs(w.root + "~end");
  GetParam().prepare(w);
  w.start(true);
  // An ASSERT inside start() returns from start() only; without this check the test would go on
  // with no running watch.
  if (testing::Test::HasFatalFailure()) return;
  // Changes made while a pass runs may be seen by a directory before its parent: start between passes.
  pass_over(w);
  if (testing::Test::HasFatalFailure()) return;
  GetParam().act(w);
}

// The case name becomes part of the test name, so it must be unique and use only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Table, Polling, testing::ValuesIn(cases),
                         [](const testing::TestParamInfo<polling_case>& info) { return info.param.name; });

TEST(PollingWatches, IdsCountSuccessfulWatchesAndErrorsKeepTheirCodes) {
  world w;
  for (const char* d : {"a", "b", "c"}) w.mkdirs(w.base + "/" + d);
  touch(w.base + "/file");
  efsw::FileWatcher fw(true);
  ASSERT_TRUE(fw.isGeneric());
  EXPECT_EQ(fw.addWatch(w.base + "/a", &w.rec, true), 1);
  EXPECT_EQ(fw.addWatch(w.base + "/file", &w.rec, true), efsw::Errors::FileNotFound);
  EXPECT_EQ(fw.addWatch(w.base + "/a/", &w.rec, true), efsw::Errors::FileRepeated);
  EXPECT_EQ(efsw::Errors::Log::getLastErrorLog(), "File reapeated in watches ( " + w.base + "/a/ )");
  // The two refused calls used up no id: /b gets 2, right after the 1 of /a.
  EXPECT_EQ(fw.addWatch(w.base + "/b", &w.rec, true), 2);
  EXPECT_EQ(fw.addWatch(w.base + "/c", &w.rec, false), 3);
  // Directories are listed with a closing slash even when added without one, which is how "/a" and
  // "/a/" above count as the same watch.
  EXPECT_EQ(fw.directories(), (std::vector<std::string>{w.base + "/a/", w.base + "/b/", w.base + "/c/"}));
  fw.removeWatch(2);
  fw.removeWatch(w.base + "/c/");
  EXPECT_EQ(fw.directories(), std::vector<std::string>{w.base + "/a/"});
}
}  // namespace
