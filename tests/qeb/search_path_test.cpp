/*
 * Checks the lookup of a program name through an ordered list of directories, using real files
 * with different permissions, where an empty path means not found. A plausibility check of the
 * reported system memory follows.
 */
#include "qeb/search_path.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "qeb/meminfo.hpp"
#include "tests/support/temp_dir.hpp"

namespace {
namespace fs = std::filesystem;
using qeb::search_path::detail::search_path;

void make_file(const fs::path& p, fs::perms perms) {
  fs::create_directories(p.parent_path());
  std::ofstream(p) << "#!/bin/sh\n";
  // Replacing the permissions makes the mode exact, whatever the umask left at creation.
  fs::permissions(p, perms, fs::perm_options::replace);
}

TEST(SearchPath, FindsTheFirstExecutableRegularFile) {
  kuzo_test::temp_dir dir;
  const fs::path a = dir.path() / "a", b = dir.path() / "b", c = dir.path() / "c", d = dir.path() / "d";
  make_file(a / "tool", fs::perms::owner_read | fs::perms::owner_write);  // no x bit at all
  fs::create_directories(b / "tool");                                     // a directory of that name
  make_file(c / "tool", fs::perms(0755));
  make_file(d / "tool", fs::perms(0755));

  EXPECT_EQ(search_path("tool", {}), fs::path());
  EXPECT_EQ(search_path("tool", {a}), fs::path());
  EXPECT_EQ(search_path("tool", {b}), fs::path());
  // The plain file in a and the directory in b are passed over, and c wins over d only by its
  // place in the list, as the reversed order below shows.
  EXPECT_EQ(search_path("tool", {a, b, c, d}), c / "tool");
  EXPECT_EQ(search_path("tool", {d, c}), d / "tool");
  EXPECT_EQ(search_path("missing", {a, b, c, d}), fs::path());
}

TEST(Meminfo, ReportsSomePhysicalMemory) { EXPECT_GT(qeb::meminfo::get_total_system_memory(), 1ull << 20); }
}  // namespace
