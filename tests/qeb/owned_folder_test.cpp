/*
 * Checks that owned_folder works only on what lies below its folder and reaches it through real
 * folders, not through symbolic links. Each test builds an owned folder beside an outside one,
 * with links leading from the first to the second, and then confirms that the outside files
 * survive. Later steps build on earlier removals within the same test, so their order matters.
 */
#include "qeb/owned_folder.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "tests/support/temp_dir.hpp"

namespace {
namespace fs = std::filesystem;
using qeb::file::owned_folder;

TEST(OwnedFolder, only_plain_names_below_it_are_names) {
  // Dots are refused only as a whole component: a..b and ..c are ordinary names.
  for (const std::string plain : {"a", "a/b.h", "lib/.hidden", "a..b/..c"})
    EXPECT_TRUE(owned_folder::is_plain_relative(plain)) << plain;
  // The last entry passes its length, 3, so that the zero byte stays in the string; built from the
  // bare literal it would be just "a", a plain name.
  for (const std::string& odd : {std::string(), std::string("/a"), std::string("a/../b"), std::string(".."),
                                 std::string("./a"), std::string("a/."), std::string("a//b"), std::string("a/"),
                                 std::string("a\0b", 3)})
    EXPECT_FALSE(owned_folder::is_plain_relative(odd)) << odd;
}

// A link anywhere on the way (or in the folder's own place) leads nothing out: what it leads to stays, and the link
// itself, as the last name, is what goes.
TEST(OwnedFolder, removes_and_touches_only_what_lies_below_it_through_real_folders) {
  kuzo_test::temp_dir tmp;
  const fs::path owned = tmp.path() / "owned", outside = tmp.path() / "outside";
  fs::create_directories(owned / "inc" / "deep");
  fs::create_directories(outside / "deep");
  std::ofstream(outside / "deep" / "victim.h") << "theirs";
  std::ofstream(owned / "inc" / "deep" / "own.h") << "ours";
  fs::create_symlink(outside, owned / "lnk");
  fs::create_symlink(outside / "deep" / "victim.h", owned / "inc" / "to-victim.h");
  fs::create_symlink(owned, tmp.path() / "owned-link");

  const owned_folder folder(owned);
  ASSERT_TRUE(folder.is_open());
  EXPECT_FALSE(folder.remove("lnk/deep/victim.h"));
  EXPECT_FALSE(folder.status("lnk/deep/victim.h"));
  EXPECT_FALSE(folder.set_modification_time("lnk/deep/victim.h", {0, 0}));
  EXPECT_FALSE(folder.remove("inc/../lnk/deep/victim.h"));
  EXPECT_FALSE(folder.remove("inc/deep")) << "a folder is not removed";
  EXPECT_TRUE(folder.remove("inc/to-victim.h"));
  EXPECT_TRUE(fs::exists(outside / "deep" / "victim.h"));
  EXPECT_FALSE(owned_folder(tmp.path() / "owned-link").is_open());
  // Nothing can be removed through a folder that did not open. The status check that follows
  // relies on own.h still being there.
  EXPECT_FALSE(owned_folder(tmp.path() / "owned-link").remove("inc/deep/own.h"));

  ASSERT_TRUE(folder.status("inc/deep/own.h"));
  EXPECT_TRUE(folder.set_modification_time("inc/deep/own.h", {1000, 0}));
  EXPECT_EQ(folder.status("inc/deep/own.h")->st_mtim.tv_sec, 1000);
  EXPECT_TRUE(folder.remove("inc/deep/own.h"));
  // The path names the file just removed. Its parents deep and inc are now empty and go in turn,
  // and the climb ends below the owned folder itself.
  folder.remove_empty_folders_above("inc/deep/own.h");
  EXPECT_FALSE(fs::exists(owned / "inc")) << "the folders it left empty go";
  EXPECT_TRUE(fs::exists(owned));

  // A folder on the way that holds something else stays, and so do those above it.
  fs::create_directories(owned / "a" / "b");
  std::ofstream(owned / "a" / "other.h") << "stays";
  // The file need not have existed. The empty b goes, but a still holds other.h, so the climb
  // stops there.
  folder.remove_empty_folders_above("a/b/gone.h");
  EXPECT_FALSE(fs::exists(owned / "a" / "b"));
  EXPECT_TRUE(fs::exists(owned / "a" / "other.h"));
  EXPECT_TRUE(fs::exists(outside / "deep" / "victim.h"));
}

// A folder is removed with what it holds, each folder inside opened from the one holding it: a link inside goes, and
// what it leads to stays.
TEST(OwnedFolder, removes_a_whole_folder_without_following_the_links_in_it) {
  kuzo_test::temp_dir tmp;
  const fs::path owned = tmp.path() / "owned", outside = tmp.path() / "outside";
  fs::create_directories(owned / "CMakeFiles" / "deep" / "deeper");
  fs::create_directories(outside / "kept");
  std::ofstream(outside / "kept" / "victim") << "theirs";
  std::ofstream(owned / "CMakeFiles" / "deep" / "deeper" / "own") << "ours";
  fs::create_symlink(outside / "kept", owned / "CMakeFiles" / "deep" / "to-folder");
  fs::create_symlink(outside / "kept" / "victim", owned / "CMakeFiles" / "to-file");
  fs::create_symlink(outside, owned / "lnk");

  const owned_folder folder(owned);
  EXPECT_FALSE(folder.remove_all("lnk/kept"));
  EXPECT_TRUE(folder.remove_all("CMakeFiles"));
  // symlink_status does not follow links, so a dangling link left in this place would still count
  // as existing.
  EXPECT_FALSE(fs::exists(fs::symlink_status(owned / "CMakeFiles")));
  EXPECT_TRUE(folder.remove_all("CMakeFiles")) << "nothing there is nothing left";
  EXPECT_TRUE(folder.remove_all("lnk")) << "a link is removed itself";
  // A missing folder counts as success here, since nothing is left to remove.
  EXPECT_TRUE(owned_folder(tmp.path() / "missing").remove_all("x"));
  EXPECT_TRUE(fs::exists(outside / "kept" / "victim"));
  EXPECT_TRUE(fs::exists(owned));
}
}  // namespace
