#include "convention/building/stale_outputs.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>

#include "convention/base/cache_text.hpp"
#include "qeb/file_clock.hpp"
#include "tests/support/temp_dir.hpp"

namespace {
namespace fs = std::filesystem;
using in_cache = lacuret::stamped_file::in_cache;
using testing::UnorderedElementsAre;
using testing::UnorderedElementsAreArray;

constexpr std::int64_t second = 1'000'000'000;

// A scanned project with a Ninja build folder whose last build ended at `last`; changes are looked at since
// `since`.
struct scanned_project {
  kuzo_test::temp_dir tmp;
  fs::path project = fs::canonical(tmp.path());
  fs::path build_dir = project / "build";
  std::int64_t since = 1000 * second;
  std::int64_t last = 2000 * second;
  lacuret::project_layout_t layout;
  std::deque<std::string> names;  // what the stamped files' paths show

  scanned_project() {
    fs::create_directories(build_dir);
    std::ofstream(build_dir / "build.ninja") << "";
    std::ofstream(build_dir / ".ninja_log") << "";
    const timespec times[2] = {{0, UTIME_OMIT}, {last / second, 0}};
    ::utimensat(AT_FDCWD, (build_dir / ".ninja_log").c_str(), times, 0);
  }
  void stamped(const std::string& relative, in_cache cached, std::int64_t ctime, std::int64_t mtime) {
    lacuret::file_stamp stamp;
    stamp.ctime_ns = ctime;
    stamp.mtime_ns = mtime;
    layout.stamped.push_back({names.emplace_back(relative), stamp, cached});
  }
  void includes(const std::string& relative, const std::string& include) {
    auto& info = layout.files[relative];
    info.relative_path = relative;
    info.path = (project / relative).string();
    info.includes.insert(include);
  }
  std::vector<std::string> stale(std::optional<std::int64_t> looked_at_since) {
    std::vector<std::string> relative;
    for (const auto& path : lacuret::sources_with_stale_outputs(layout, project, looked_at_since, build_dir))
      relative.push_back(fs::path(path).lexically_relative(project).string());
    return relative;
  }
};

// The build tool rebuilds what depends on a file with a time newer than its last build: the others are the
// build's to find.
TEST(StaleOutputs, changes_the_build_tool_cannot_see_are_found_and_only_those) {
  scanned_project p;
  const auto before = p.since - second;
  const auto after = p.since + second;
  p.stamped("unchanged.cpp", in_cache::as_now, before, before);
  p.stamped("edited.cpp", in_cache::other_stamp, after, p.last + second);
  p.stamped("restored.cpp", in_cache::other_stamp, after, before);
  p.stamped("repointed.h", in_cache::other_stamp, before, before);
  // The cache of a local dependency that another project's build wrote since: its status still tells.
  p.stamped("shared.h", in_cache::as_now, after, before);
  // Left out of the cache as just changed when the last build scanned it, and not changed since.
  p.stamped("fresh.cpp", in_cache::no, before, before);
  p.stamped("saved_while_compiled.cpp", in_cache::other_stamp, after, p.last);
  EXPECT_THAT(p.stale(p.since),
              UnorderedElementsAre("restored.cpp", "repointed.h", "shared.h", "saved_while_compiled.cpp"));
  // Before any build recorded since when, the stamps the cache holds still tell.
  EXPECT_THAT(p.stale(std::nullopt),
              UnorderedElementsAre("restored.cpp", "repointed.h", "saved_while_compiled.cpp"));
  // Nothing built yet: nothing to make again.
  fs::remove(p.build_dir / ".ninja_log");
  EXPECT_THAT(p.stale(p.since), testing::IsEmpty());
}

// A new file makes stale what includes a text the compiler now finds it by: beside the including file, or in a
// source folder; a file whose path only ends like the text is found by none.
TEST(StaleOutputs, a_new_file_makes_stale_what_an_include_of_it_may_now_find) {
  scanned_project p;
  p.layout.sources = {"."};
  p.stamped("src/config.h", in_cache::no, p.since + second, p.last + second);
  p.stamped("third/vendor/x/proj/util.h", in_cache::no, p.since + second, p.last + second);
  p.includes("src/util_user.cpp", "proj/util.h");
  p.includes("src/a.cpp", "config.h");
  p.includes("lib/b.cpp", "../src/config.h");
  p.includes("src/c.h", "src/config.h");
  p.includes("src/other.cpp", "other/config.h");
  p.includes("src/mine.cpp", "myconfig.h");
  p.includes("src/config.h", "config.h");
  EXPECT_THAT(p.stale(p.since), UnorderedElementsAre("src/a.cpp", "lib/b.cpp", "src/c.h"));
  // Known to the cache, it is no new file.
  for (auto& file : p.layout.stamped) file.cached = in_cache::as_now;
  EXPECT_THAT(p.stale(p.since), testing::IsEmpty());
}

// A file whose status alone moved (chmod, a read, a new hard link) keeps its outputs when its content is what the
// last scan read; one the cache knew by name only is judged by its content whatever its times say.
TEST(StaleOutputs, content_decides_where_only_the_status_moved) {
  scanned_project p;
  const auto digest = [](const std::string& text) {
    lacuret::text_digest d;
    d.add(text);
    return d.value();
  };
  const auto before = p.since - second;
  const auto after = p.since + second;
  const auto file = [&](const std::string& relative, in_cache cached, std::int64_t ctime, const std::string& text,
                        const std::string& text_was, bool fresh) {
    std::ofstream(p.project / relative) << text;
    p.stamped(relative, cached, ctime, before);
    auto& stamped = p.layout.stamped.back();
    stamped.stamp.size = text.size();
    if (!fresh) stamped.stamp_was = {text.size(), before, before, 1, 1};
    stamped.content_was = digest(text_was);
  };
  file("chmodded.cpp", in_cache::other_stamp, after, "int a;\n", "int a;\n", false);
  file("same_size_edit.cpp", in_cache::other_stamp, after, "int b;\n", "int c;\n", false);
  file("renamed_into_place.cpp", in_cache::no, before, "int d;\n", "int e;\n", true);
  file("fresh_untouched.cpp", in_cache::no, before, "int f;\n", "int f;\n", true);
  EXPECT_THAT(p.stale(p.since), UnorderedElementsAre("same_size_edit.cpp", "renamed_into_place.cpp"));
}

// The dependency log may come with a cloned repository: an output it names outside the build folder, or through a
// link in it, is left where it is; only the build folder's own outputs go.
TEST(StaleOutputs, outputs_outside_the_build_folder_or_behind_a_link_are_never_removed) {
  scanned_project p;
  const fs::path elsewhere = p.project / "elsewhere";
  fs::create_directories(elsewhere);
  fs::create_directory_symlink(elsewhere, p.build_dir / "link");
  std::ofstream(p.project / "src.c") << "int x;\n";
  std::ofstream(p.build_dir / "build.ninja")
      << "rule cc\n  command = printf '%s: ../src.c\\n' $out > $out.d && echo object > $out\n"
         "  depfile = $out.d\n  deps = gcc\n"
         "build ../victim: cc ../src.c\nbuild link/linked.o: cc ../src.c\nbuild inside.o: cc ../src.c\n";
  ASSERT_EQ(std::system(("ninja -C '" + p.build_dir.string() + "' >/dev/null").c_str()), 0);
  EXPECT_EQ(lacuret::remove_outputs_built_from(p.build_dir, {(p.project / "src.c").string()}), 1u);
  EXPECT_FALSE(fs::exists(p.build_dir / "inside.o"));
  EXPECT_TRUE(fs::exists(p.project / "victim"));
  EXPECT_TRUE(fs::exists(elsewhere / "linked.o"));
}

// A file the last build read that the scan does not look at is found through a record kept while the dependency
// log stays as it is; a file the scan stops looking at (ignored from now on) is such a file at once, the log unchanged.
TEST(StaleOutputs, a_file_the_scan_stops_looking_at_is_judged_by_the_log_at_once) {
  scanned_project p;
  const fs::path target_dir = p.project / "target";
  fs::create_directories(target_dir);
  std::ofstream(p.project / "a.cpp") << "#include \"x.h\"\n";
  std::ofstream(p.project / "x.h") << "int x;\n";
  std::ofstream(p.build_dir / "build.ninja")
      << "rule cc\n  command = printf '%s: " << (p.project / "a.cpp").string() << " " << (p.project / "x.h").string()
      << "\\n' $out > $out.d && echo object > $out\n  depfile = $out.d\n  deps = gcc\nbuild a.o: cc ../a.cpp\n";
  ASSERT_EQ(std::system(("ninja -C '" + p.build_dir.string() + "' >/dev/null").c_str()), 0);
  // Changed since the scan last looked, with a time older than the build.
  const timespec old_time[2] = {{0, UTIME_OMIT}, {p.since / second, 0}};
  ::utimensat(AT_FDCWD, (p.project / "x.h").c_str(), old_time, 0);
  lacuret::remember_sources_looked_at(target_dir, p.since);
  const auto before = p.since - second;
  p.stamped("a.cpp", in_cache::as_now, before, before);
  p.stamped("x.h", in_cache::as_now, before, before);
  for (int build = 0; build < 2; ++build)
    EXPECT_FALSE(lacuret::remove_stale_outputs(p.layout, p.project, target_dir, p.build_dir)) << build;
  EXPECT_TRUE(fs::exists(p.build_dir / "a.o"));
  // As many files scanned as before, another in its place.
  p.layout.stamped.pop_back();
  p.stamped("other.h", in_cache::as_now, before, before);
  EXPECT_TRUE(lacuret::remove_stale_outputs(p.layout, p.project, target_dir, p.build_dir));
  EXPECT_FALSE(fs::exists(p.build_dir / "a.o"));
}

// The record of when the sources were last looked at is not waited for on the disk: one a crash damaged says every
// file may have changed since, where no record at all (a build folder never built) says nothing.
TEST(StaleOutputs, a_damaged_record_of_the_last_look_makes_every_file_changed) {
  scanned_project p;
  const fs::path target_dir = p.project / "target";
  fs::create_directories(target_dir);
  EXPECT_EQ(lacuret::sources_looked_at_since(target_dir), std::nullopt);
  for (const std::string text : {"", "kuzo sources looked at 1\n", "kuzo sources looked at 1\n12", "kuzo sour"}) {
    std::ofstream(target_dir / ".sources-looked-at", std::ios::trunc) << text;
    EXPECT_EQ(lacuret::sources_looked_at_since(target_dir), 0) << text;
  }
  lacuret::remember_sources_looked_at(target_dir, p.since);
  EXPECT_EQ(lacuret::sources_looked_at_since(target_dir), p.since);
  const auto before = p.since - second;
  p.stamped("a.cpp", in_cache::as_now, before, before);
  EXPECT_THAT(p.stale(p.since), testing::IsEmpty());
  EXPECT_THAT(p.stale(0), UnorderedElementsAre("a.cpp"));
}

// Without Ninja's log, each object's dependency file tells what it was built from; an object without one may have
// been built from anything.
TEST(StaleOutputs, other_generators_lose_the_objects_built_from_a_stale_source) {
  scanned_project p;
  fs::remove(p.build_dir / "build.ninja");
  const fs::path dir = p.build_dir / "CMakeFiles" / "app.dir" / "src";
  fs::create_directories(dir);
  for (const char* name : {"a.cpp.o", "b.cpp.o", "c.cpp.o"}) std::ofstream(dir / name) << "object";
  std::ofstream(dir / "a.cpp.o.d") << "CMakeFiles/app.dir/src/a.cpp.o: " << (p.project / "src/a.cpp").string()
                                    << " \\\n  ../src/my\\ config.h\n";
  std::ofstream(dir / "b.cpp.o.d") << "CMakeFiles/app.dir/src/b.cpp.o: " << (p.project / "src/b.cpp").string()
                                    << "\n";
  EXPECT_EQ(lacuret::remove_outputs_built_from(p.build_dir, {(p.project / "build/../src/my config.h").string()}), 2u);
  EXPECT_FALSE(fs::exists(dir / "a.cpp.o"));
  EXPECT_TRUE(fs::exists(dir / "b.cpp.o"));
  EXPECT_FALSE(fs::exists(dir / "c.cpp.o"));
}
}  // namespace
