#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>

#include "deps/installed_files.hpp"
#include "qeb/file_clock.hpp"
#include "tests/support/temp_dir.hpp"

namespace {
namespace fs = std::filesystem;
using std::chrono::nanoseconds;

std::int64_t mtime_of(const fs::path& p) {
  struct stat status {};
  EXPECT_EQ(::lstat(p.c_str(), &status), 0) << p;
  return qeb::file::nanoseconds(status.st_mtim);
}

void set_mtime(const fs::path& p, std::int64_t ns) {
  const timespec times[2] = {{0, UTIME_OMIT}, {ns / 1'000'000'000, ns % 1'000'000'000}};
  ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << p;
}

constexpr std::int64_t second = 1'000'000'000;

// A sysroot and a dependency's build folder whose install manifest the tests write, as CMake's install would.
struct sysroot_world {
  kuzo_test::temp_dir tmp;
  fs::path sysroot = tmp.path() / "sysroot";
  fs::path build_dir = tmp.path() / "build";

  sysroot_world() {
    fs::create_directories(sysroot / "include");
    fs::create_directories(build_dir);
  }
  fs::path install(const std::string& relative, const std::string& content, std::int64_t mtime) {
    const fs::path p = sysroot / relative;
    fs::create_directories(p.parent_path());
    fs::remove(p);
    std::ofstream(p) << content;
    set_mtime(p, mtime);
    return p;
  }
  void manifest(const std::vector<fs::path>& files) {
    std::ofstream out(build_dir / "install_manifest.txt");
    for (const auto& f : files) out << f.string() << "\n";
  }
  std::int64_t now() { return *qeb::file::file_system_now(tmp.path()); }
};

// CMake's install gives a copied file the time of its source cut to whole seconds: a library rebuilt after the
// program was linked against the old one in that same second would look older than the program.
TEST(InstalledFiles, new_content_is_newer_than_anything_built_before_and_stays_in_its_second) {
  sysroot_world w;
  const fs::path program = w.tmp.path() / "main";
  std::ofstream(program) << "linked before";
  const auto started = w.now();
  const auto started_second = started - started % second;
  set_mtime(program, started_second + (started - started_second) / 2);
  const auto library = w.install("lib/libwidgets.a", "new", started_second);
  w.manifest({library});

  lacuret::installed_files record(w.sysroot);
  record.settle("acme/widgets", w.build_dir, started);
  EXPECT_GT(mtime_of(library), mtime_of(program));
  // An install that runs again compares whole seconds with the source's: it finds the file up to date.
  EXPECT_EQ(mtime_of(library) / second, started_second / second);
  EXPECT_LE(mtime_of(library), w.now());
  // A build folder without a manifest installed nothing.
  EXPECT_NO_THROW(record.settle("acme/widgets", w.tmp.path() / "missing", started));
}

// A link is never followed to what it leads to, and a file whose time is ahead of the build (a file server's
// clock) is never moved back: neither is touched.
TEST(InstalledFiles, a_link_and_a_file_from_the_future_are_left_as_they_are) {
  sysroot_world w;
  const fs::path victim = w.tmp.path() / "outside" / "victim";
  fs::create_directories(victim.parent_path());
  const auto started = w.now();
  std::ofstream(victim) << "not the build's";
  set_mtime(victim, started - started % second);
  const fs::path link = w.sysroot / "lib" / "libwidgets.so";
  fs::create_directories(link.parent_path());
  fs::create_symlink(victim, link);
  const auto ahead = started - started % second + 3600 * second;
  const auto future = w.install("include/ahead.h", "from a clock ahead", ahead);
  w.manifest({link, future});
  const auto victim_time = mtime_of(victim);

  lacuret::installed_files(w.sysroot).settle("acme/widgets", w.build_dir, started);
  EXPECT_EQ(mtime_of(victim), victim_time);
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(fs::read_symlink(link), victim);
  EXPECT_EQ(mtime_of(future), ahead);
}

// Installed again, a file counts as new only when its content differs from what was installed before.
TEST(InstalledFiles, only_changed_content_gets_a_new_time_and_what_is_no_longer_installed_leaves) {
  sysroot_world w;
  const auto old_time = w.now() - 7200 * second;
  const auto same = w.install("include/w/same.h", "same", old_time);
  const auto changed = w.install("include/w/changed.h", "v1", old_time);
  const auto dropped = w.install("include/gone/dropped.h", "v1", old_time);
  w.manifest({same, changed, dropped});
  lacuret::installed_files(w.sysroot).settle("acme/widgets", w.build_dir, w.now());

  // Another version installed with times older than the last build (an earlier build folder, a restored file).
  const auto started = w.now();
  w.install("include/w/same.h", "same", old_time - second);
  w.install("include/w/changed.h", "v2", old_time - second);
  w.manifest({same, changed});
  lacuret::installed_files record(w.sysroot);
  record.settle("acme/widgets", w.build_dir, started);
  EXPECT_EQ(mtime_of(same), old_time - second);
  EXPECT_GE(mtime_of(changed), started);
  EXPECT_FALSE(fs::exists(dropped));
  EXPECT_FALSE(fs::exists(w.sysroot / "include" / "gone")) << "a folder left empty goes too";
  EXPECT_TRUE(fs::exists(w.sysroot / "include")) << "the sysroot's own folders stay while they hold files";
  EXPECT_EQ(lacuret::installed_files(w.sysroot).dependencies().at("acme/widgets").files.size(), 2u);
}

// A file outside the sysroot named by an install is none of the build's: neither recorded, touched nor removed.
TEST(InstalledFiles, dependencies_leave_with_their_files_and_marker_but_not_with_what_others_installed) {
  sysroot_world w;
  const auto old_time = w.now() - 7200 * second;
  const auto shared = w.install("include/shared.h", "shared", old_time);
  const auto own = w.install("include/a/a.h", "a", old_time);
  const fs::path outside = w.tmp.path() / "etc" / "a.conf";
  fs::create_directories(outside.parent_path());
  std::ofstream(outside) << "conf";
  const auto marker = w.install("acme.a.kuzo.done", "commit", old_time);
  w.manifest({shared, own, outside});
  lacuret::installed_files record(w.sysroot);
  record.settle("acme/a", w.build_dir, w.now(), marker.string());
  w.manifest({shared});
  record.settle("acme/b", w.build_dir, w.now());
  EXPECT_FALSE(record.dependencies().at("acme/a").files.count(outside.string()));

  record.uninstall("acme/a");
  EXPECT_FALSE(fs::exists(own));
  EXPECT_TRUE(fs::exists(shared)) << "acme/b installed it too";
  w.install("include/a/a.h", "a", old_time);

  lacuret::installed_files(w.sysroot).keep_only({"acme/b"});
  EXPECT_FALSE(fs::exists(own));
  EXPECT_FALSE(fs::exists(marker)) << "required again, it is built again";
  EXPECT_TRUE(fs::exists(shared));
  EXPECT_TRUE(fs::exists(outside));
  EXPECT_THAT(lacuret::installed_files(w.sysroot).dependencies(), testing::SizeIs(1));
}
// Two dependencies install one header, the later one's copy last. When that one goes, the other's copy comes
// back: installed again when the copy left is the one that went, else made newer than what read the other copy.
TEST(InstalledFiles, a_file_two_dependencies_install_is_the_remaining_ones_after_the_other_goes) {
  for (const bool left_is_the_goner : {true, false}) {
    sysroot_world w;
    const auto old = w.now() - 100 * second;
    const fs::path marker = w.sysroot / "a.kuzo.done";
    std::ofstream(marker) << "1";
    lacuret::installed_files record(w.sysroot);
    const auto header = w.install("include/ver.h", "a", old);
    w.manifest({header});
    record.settle("a", w.build_dir, w.now(), marker.string());
    w.install("include/ver.h", "b", old);
    record.settle("b", w.build_dir, w.now());
    if (!left_is_the_goner) w.install("include/ver.h", "a", old);
    const auto before = mtime_of(header);
    record.keep_only({"a"});
    if (left_is_the_goner) {
      EXPECT_FALSE(fs::exists(header));
      EXPECT_FALSE(fs::exists(marker));
      EXPECT_EQ(record.take_to_reinstall(), std::set<std::string>{"a"});
    } else {
      EXPECT_GT(mtime_of(header), before);
      EXPECT_TRUE(fs::exists(marker));
      EXPECT_TRUE(record.take_to_reinstall().empty());
    }
  }
}
}  // namespace
