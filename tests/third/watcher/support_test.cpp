/*
 * Checks the helpers beneath the watcher: path and string functions, UTF-8 conversion, links and
 * file information, the sorting of file systems into local, remote and FUSE, and the search for a
 * path's mount point. Many of the tests walk a local table of inputs and expected results and
 * print the input when a row fails. Mount lookups get a written table where the exact answer
 * matters; lookups on real paths check mainly what holds on any Linux machine. The last test ties
 * the helpers to FileWatcher by watching a directory that does not exist.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/temp_dir.hpp"
#include "third/watcher/file_system.hpp"
#include "third/watcher/file_watcher.hpp"
#include "third/watcher/string.hpp"

namespace {
namespace fs = std::filesystem;
using efsw::FileSystem;

TEST(Support, PathHelpers) {
  struct slash_case {
    std::string in, added, removed;
  };
  // Strings of zero or one character come back unchanged from both helpers: "/" keeps its slash,
  // so the root does not become an empty path, and "a" gains none, whereas "/tmp" does.
  for (const auto& c : std::vector<slash_case>{{"/", "/", "/"},
                                               {"a", "a", "a"},
                                               {"/tmp", "/tmp/", "/tmp"},
                                               {"/tmp/", "/tmp/", "/tmp"},
                                               {"", "", ""}}) {
    std::string added = c.in, removed = c.in;
    FileSystem::dirAddSlashAtEnd(added);
    FileSystem::dirRemoveSlashAtEnd(removed);
    EXPECT_EQ(added, c.added) << c.in;
    EXPECT_EQ(removed, c.removed) << c.in;
  }
  struct name_case {
    std::string in, name, dir;
  };
  // A closing slash is not taken as the end of an empty name: "/a/b/" gives "b" and "/a/". A name
  // without any slash is returned as its own directory part, not as an empty string.
  for (const auto& c : std::vector<name_case>{{"/a/b/", "b", "/a/"},
                                              {"/a/b.txt", "b.txt", "/a/"},
                                              {"name", "name", "name"},
                                              {"/top", "top", "/"}}) {
    EXPECT_EQ(FileSystem::fileNameFromPath(c.in), c.name) << c.in;
    EXPECT_EQ(FileSystem::pathRemoveFileName(c.in), c.dir) << c.in;
  }
  EXPECT_FALSE(FileSystem::slashAtEnd(""));
  EXPECT_TRUE(FileSystem::slashAtEnd("a/"));
}

TEST(Support, StringHelpers) {
  const auto starts = [](const std::string& start, const std::string& text) {
    return efsw::String::strStartsWith(start, text);
  };
  // The result is the index of the last matching character, not a flag: a full match of "ab" gives
  // 1. An empty start has no last character and gives -1, the same as a mismatch, so callers must
  // compare with -1 and not test for zero.
  EXPECT_EQ(starts("", "abc"), -1);
  EXPECT_EQ(starts("", ""), -1);
  EXPECT_EQ(starts("ab", "abc"), 1);
  EXPECT_EQ(starts("abc", "ab"), -1);
  EXPECT_EQ(starts("ax", "abc"), -1);
  // On efsw::String the index counts code points. "/é/" has three of them, hence 2; counted in
  // UTF-8 bytes it would be 3.
  EXPECT_EQ(efsw::String::strStartsWith(efsw::String("/é/"), efsw::String("/é/x")), 2);
  // Empty pieces are dropped unless the third argument is true. With it, "/a//b" keeps the one
  // before the leading slash and the one between the double slashes.
  EXPECT_EQ(efsw::String::split(std::string("a//b/"), '/'), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(efsw::String::split(std::string("/a//b"), '/', true), (std::vector<std::string>{"", "a", "", "b"}));
}

TEST(Support, Utf8) {
  struct decode_case {
    std::string utf8;
    std::u32string code_points;
  };
  // The first four rows cover sequences of one to four bytes. The last is cut off after two bytes
  // of a three-byte sequence, and the remainder becomes a single zero code point. That zero is
  // appended separately because a string built from a literal would stop at it.
  for (const auto& c : std::vector<decode_case>{{"a", U"a"},
                                                {"\xC3\xA9", U"\u00E9"},
                                                {"\xE2\x82\xAC", U"\u20AC"},
                                                {"\xF0\x9D\x84\x9E", U"\U0001D11E"},
                                                {"ab\xE2\x82", std::u32string(U"ab") + char32_t(0)}}) {
    EXPECT_EQ(static_cast<std::u32string>(efsw::String(c.utf8)), c.code_points) << c.utf8;
  }
  for (const std::string text : {"plain", "d\xC3\xA9j\xC3\xA0 \xE2\x82\xAC \xF0\x9D\x84\x9E"})
    EXPECT_EQ(efsw::String::fromUtf8(text).toUtf8(), text);
  // A surrogate, or a value past 0x10FFFF, has no UTF-8 form and yields no bytes at all; 0x10FFFF
  // itself is the last value that is encoded.
  EXPECT_EQ(efsw::String(char32_t(0xD800)).toUtf8(), "");
  EXPECT_EQ(efsw::String(char32_t(0x110000)).toUtf8(), "");
  EXPECT_EQ(efsw::String(char32_t(0x10FFFF)).toUtf8(), "\xF4\x8F\xBF\xBF");
  EXPECT_EQ(efsw::String(L"w\u00E9").toWideString(), L"w\u00E9");
  EXPECT_EQ(efsw::String("abc") + efsw::String("d"), efsw::String("abcd"));
  EXPECT_LT(efsw::String("ab"), efsw::String("abc"));
}

TEST(Support, LinksAndFileInfo) {
  kuzo_test::temp_dir tmp;
  // The temporary directory may itself be reached through a link. Resolving it first lets the
  // expected strings match the real paths that getLinkRealPath returns.
  const std::string base = fs::canonical(tmp.path()).string();
  fs::create_directory(base + "/target");
  fs::create_directory_symlink(base + "/target", base + "/link");
  fs::create_directory_symlink(base + "/gone", base + "/dangling");

  std::string current;
  // Two results come back: the link's target as the return value and, through current, the
  // directory that holds the link. Both end in a slash.
  EXPECT_EQ(FileSystem::getLinkRealPath(base + "/link/", current), base + "/target/");
  EXPECT_EQ(current, base + "/");
  std::string untouched = "unchanged";
  // A link without a target and a plain directory both give an empty string, and the second
  // argument is then left as it was.
  EXPECT_EQ(FileSystem::getLinkRealPath(base + "/dangling", untouched), "");
  EXPECT_EQ(FileSystem::getLinkRealPath(base + "/target", untouched), "");
  EXPECT_EQ(untouched, "unchanged");

  efsw::FileInfo missing(base + "/nothing");
  EXPECT_FALSE(missing.exists());
  EXPECT_EQ(missing.Inode, 0u);
  // The closing slash makes the system follow the link, so the information is that of the target
  // directory.
  EXPECT_TRUE(efsw::FileInfo(base + "/link/").isDirectory());
  EXPECT_TRUE(efsw::FileInfo::isLink(base + "/link"));
  EXPECT_EQ(efsw::FileInfo(base + "/dangling", true).linksTo(), "");

  const auto listing = FileSystem::filesInfoFromPath(base);
  std::vector<std::string> names;
  for (const auto& [name, info] : listing) names.push_back(name);
  // The names are compared without sorting them here, so the listing itself must come in name
  // order. The dangling link is listed too.
  EXPECT_EQ(names, (std::vector<std::string>{"dangling", "link", "target"}));
  EXPECT_TRUE(FileSystem::filesInfoFromPath(base + "/nothing").empty());
}

TEST(Support, RemoteFileSystemTypes) {
  using efsw::Platform::fs_kind;
  struct type_case {
    std::int64_t type;
    fs_kind kind;
  };
  // The types are held in 64 bits because 0xFF534D42 does not fit a signed 32-bit integer and
  // would turn negative there. 0x65735543 and 0x65735546 differ only in the last byte and still
  // get different answers, so the whole value must be compared.
  for (const auto& c : std::vector<type_case>{{0x6969, fs_kind::remote},
                                              {0xFF534D42, fs_kind::remote},
                                              {0x65735543, fs_kind::remote},
                                              {0xEF53, fs_kind::local},
                                              {0x01021994, fs_kind::local},
                                              {0x65735546, fs_kind::fuse}}) {
    EXPECT_EQ(efsw::Platform::isRemoteFSType(c.type), c.kind) << std::hex << c.type;
  }
}

TEST(Support, DevicePathFromMountTable) {
  kuzo_test::temp_dir tmp;
  const std::string table = tmp.path().string() + "/mounts";
  {
    std::FILE* out = std::fopen(table.c_str(), "w");
    std::fputs("/dev/sda1 / ext4 rw 0 0\nsshfs#me@host: /mnt/remote fuse.sshfs rw 0 0\n"
               "/dev/fuse0 /mnt/local fuse rw 0 0\n",
               out);
    // Closing writes out the buffered text; the lookups below open the file by name and would
    // otherwise find it empty.
    std::fclose(out);
  }
  EXPECT_EQ(efsw::Platform::findDevicePath("/mnt/local", table), "/dev/fuse0");
  // The lookup matches the second field and returns the first one whole, with its '#', '@' and ':'
  // intact.
  EXPECT_EQ(efsw::Platform::findDevicePath("/mnt/remote", table), "sshfs#me@host:");
  EXPECT_EQ(efsw::Platform::findDevicePath("/mnt/none", table), "");
  // A table that cannot be opened gives the same empty answer as a mount point that is not listed.
  EXPECT_EQ(efsw::Platform::findDevicePath("/mnt/local", table + ".missing"), "");
}

// A machine with a FUSE mount and a few mounts around it, as /proc/self/mountinfo lists them.
const char* const mount_table =
    "27 1 254:0 / / rw,relatime - ext4 /dev/vda rw\n"
    "21 27 0:20 / /proc rw,relatime - proc proc rw\n"
    "40 27 0:45 / /home/me/remote rw,nosuid,nodev - fuse.sshfs me@host:/srv rw,user_id=0\n"
    "41 40 0:46 / /home/me/remote/nested rw - fuse.sshfs me@host:/other rw\n"
    "42 27 0:47 / /mnt/my\\040disk rw - fuse /dev/sdb1 rw\n"
    "43 27 254:0 /data/sub /srv/bound rw - ext4 /dev/vda rw\n"
    "44 27 0:48 / /mnt/over rw - fuse.first a rw\n"
    "45 44 0:49 / /mnt/over/inner rw - fuse.inner b rw\n"
    "46 27 0:50 / /mnt/over rw - fuse.second c rw\n"
    "garbage\n";

TEST(Support, MountPointFromTheMountTable) {
  struct mount_case {
    std::string path, device, mount_point;
  };
  // In a table line the third field is the device and the fifth the mount point. A device alone
  // does not settle the answer: 254:0 stands on two lines, so "/srv/bound/x" must get the deeper
  // "/srv/bound" and "/home/me/remote2/a" the root. The table writes a space as \040, which has to
  // be decoded before "/mnt/my disk/a" can match. The line "garbage" has none of these fields and
  // must not disturb the search.
  for (const auto& c : std::vector<mount_case>{
           {"/home/me/remote/src/util", "0:45", "/home/me/remote"},
           {"/home/me/remote", "0:45", "/home/me/remote"},
           {"/home/me/remote/nested/a", "0:46", "/home/me/remote/nested"},
           // A name that only begins like a mount point is not under it.
           {"/home/me/remote2/a", "254:0", "/"},
           {"/mnt/my disk/a", "0:47", "/mnt/my disk"},
           {"/srv/bound/x", "254:0", "/srv/bound"},
           {"/proc/1", "0:20", "/proc"},
           {"/", "254:0", "/"},
           // The later mount over /mnt/over hides the first and what was mounted inside it.
           {"/mnt/over/inner/x", "0:50", "/mnt/over"},
           {"/mnt/over/x", "0:50", "/mnt/over"},
           // A device that no line names (as on btrfs subvolumes): the deepest mount point still answers.
           {"/home/me/remote/x", "0:99", "/home/me/remote"},
       }) {
    // Reading uses the stream up, so each row gets a new one.
    std::istringstream table(mount_table);
    EXPECT_EQ(efsw::Platform::findMountPoint(c.path, c.device, table), c.mount_point) << c.path;
  }
  std::istringstream empty("");
  EXPECT_EQ(efsw::Platform::findMountPoint("/a", "8:1", empty), "");
}

TEST(Support, MountPointOfRealPathsLeavesTheWorkingDirectoryAlone) {
  kuzo_test::temp_dir tmp;
  const std::string base = fs::canonical(tmp.path()).string();
  fs::create_directories(base + "/a/b");
  const auto before = fs::current_path();
  const std::string mount = efsw::Platform::findMountPoint(base + "/a/b");
  ASSERT_FALSE(mount.empty());
  // Slashes are added on both sides so that only whole path components match: a mount at /tm is no
  // prefix of /tmp/x/. The root already ends in one and is taken as it is. rfind with position 0
  // looks at the start of the string only.
  EXPECT_EQ((base + "/").rfind(mount == "/" ? "/" : mount + "/", 0), 0u) << mount;
  EXPECT_EQ(fs::status(mount).type(), fs::file_type::directory);
  EXPECT_EQ(efsw::Platform::findMountPoint("/proc/self"), "/proc");
  EXPECT_EQ(efsw::Platform::findMountPoint(base + "/missing"), "");
  // The working directory belongs to the whole process, so a lookup that changed it would affect
  // other threads and relative paths.
  EXPECT_EQ(fs::current_path(), before);
}

TEST(Support, MissingDirectoryIsLocalAndNotFound) {
  kuzo_test::temp_dir tmp;
  const std::string missing = tmp.path().string() + "/missing";
  EXPECT_FALSE(FileSystem::isRemoteFS(missing));
  // Holds only if the machine's temporary directory is on a local file system.
  EXPECT_FALSE(FileSystem::isRemoteFS(tmp.path().string()));
  efsw::FileWatcher fw;
  // addWatch needs a listener to point to; the watch is refused, so the empty handler has nothing
  // to receive.
  struct : efsw::FileWatchListener {
    void handleFileAction(efsw::WatchID, const std::string&, const std::string&, efsw::Actions::Action,
                          std::string) override {}
  } listener;
  EXPECT_EQ(fw.addWatch(missing, &listener), efsw::Errors::FileNotFound);
}
}  // namespace
