/*
 * Checks the markers that say a target is done: write_already_done stores a text, and
 * is_already_done holds only if the marker has exactly that text. A real directory carries its
 * marker inside; a target that is absent or a link gets it beside, under its own name plus the
 * suffix. Each test has its own temp_dir, so no marker carries over.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "distro/done_marker.hpp"
#include "tests/support/temp_dir.hpp"

namespace fs = std::filesystem;

TEST(done_marker, lives_inside_a_directory_target_and_beside_a_file_target) {
  kuzo_test::temp_dir dir;
  fs::create_directories(dir.path() / "tool");
  lacuret::write_already_done(dir.path() / "tool", "abc", ".kuzo.done");
  lacuret::write_already_done(dir.path() / "distro.json", "def", ".kuzo.done");
  EXPECT_TRUE(fs::exists(dir.path() / "tool" / ".kuzo.done"));
  // Three bytes for "def": nothing is added, not even a newline.
  EXPECT_EQ(fs::file_size(dir.path() / "distro.json.kuzo.done"), 3u);
  EXPECT_TRUE(lacuret::is_already_done(dir.path() / "tool", "abc", ".kuzo.done"));
  EXPECT_TRUE(lacuret::is_already_done(dir.path() / "distro.json", "def", ".kuzo.done"));
  // "de" is a prefix of the stored "def" and must not pass.
  EXPECT_FALSE(lacuret::is_already_done(dir.path() / "distro.json", "de", ".kuzo.done"));
  EXPECT_FALSE(lacuret::is_already_done(dir.path() / "other", "def", ".kuzo.done"));
}

TEST(done_marker, content_must_match_exactly_and_rewrite_replaces_anything) {
  kuzo_test::temp_dir dir;
  const fs::path target = dir.path() / "dep";
  // The extra newline makes four bytes against the three of "abc".
  std::ofstream(target.string() + ".kuzo.done") << "abc\n";
  EXPECT_FALSE(lacuret::is_already_done(target, "abc", ".kuzo.done"));
  fs::remove(target.string() + ".kuzo.done");
  // The inner directory keeps the obstacle from being empty, so writing has to clear a whole tree.
  fs::create_directories(target.string() + ".kuzo.done/inner");  // a directory in the marker's place
  lacuret::write_already_done(target, "abc", ".kuzo.done");
  EXPECT_TRUE(lacuret::is_already_done(target, "abc", ".kuzo.done"));
  std::ifstream in(target.string() + ".kuzo.done", std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "abc");
}

// A marker counts only where it lies: a link in its place, or one in the target's place, leads nowhere kuzo reads
// or writes, and the file it leads to stays as it was.
TEST(done_marker, links_are_never_followed) {
  kuzo_test::temp_dir dir;
  const fs::path elsewhere = dir.path() / "elsewhere";
  fs::create_directories(elsewhere);
  std::ofstream(elsewhere / "victim") << "abc";

  const fs::path dep = dir.path() / "dep";
  fs::create_symlink(elsewhere / "victim", dep.string() + ".kuzo.done");
  // The linked file does hold "abc", so only its being a link can make this false.
  EXPECT_FALSE(lacuret::is_already_done(dep, "abc", ".kuzo.done"));
  lacuret::write_already_done(dep, "abc", ".kuzo.done");
  EXPECT_FALSE(fs::is_symlink(dep.string() + ".kuzo.done"));
  EXPECT_TRUE(lacuret::is_already_done(dep, "abc", ".kuzo.done"));

  const fs::path linked_target = dir.path() / "linked";
  fs::create_directory_symlink(elsewhere, linked_target);
  // A link to a directory is not treated as a directory: the marker goes beside the link, not into
  // elsewhere.
  EXPECT_EQ(lacuret::done_marker_path(linked_target, ".kuzo.done"), fs::path(linked_target.string() + ".kuzo.done"));
  lacuret::write_already_done(linked_target, "def", ".kuzo.done");
  EXPECT_FALSE(fs::exists(elsewhere / ".kuzo.done"));

  std::ifstream in(elsewhere / "victim", std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "abc");
}
