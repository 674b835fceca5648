/*
 * Holds the project's own directory walk to the behaviour of
 * std::filesystem::recursive_directory_iterator: the same entries, order, path spelling and errors
 * for a bad root. Helpers turn each kind of walk into a vector of the same record type, so whole
 * walks are compared with one equality. The trees are built in temporary directories and hold
 * links, dangling links, a FIFO and a socket as well as plain files. Further tests cover a listing
 * that is walked repeatedly while the disk changes, and a directory that can't be read, which
 * needs a child process when the tests run as root.
 */
#include "convention/base/tree_walk.hpp"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <fstream>
#include <array>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "convention/base/build_step_failure.hpp"
#include "tests/support/temp_dir.hpp"

namespace {
namespace fs = std::filesystem;

// One visited entry in a form both walks can produce. A link to a directory has directory false
// and leads_to_directory true; a real directory has both true.
struct seen {
  std::string path;
  std::string relative;
  bool directory;
  bool leads_to_directory;
  bool operator==(const seen&) const = default;
};

// Lets a failed comparison print readable entries. The two flags end the line as digits: 11 for a
// directory, 01 for a link to one, 00 for the rest.
std::ostream& operator<<(std::ostream& out, const seen& s) {
  return out << s.path << " (" << s.relative << ") " << s.directory << s.leads_to_directory;
}

// What the standard iterator gives, skipping what `skip` names below directories it enters.
std::vector<seen> standard_walk(const fs::path& root, const std::set<std::string>& skip) {
  std::vector<seen> out;
  // Without the follow_directory_symlink option the iterator reports links to directories but does
  // not enter them, which is the behaviour the walk is measured against.
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
    std::error_code ec;
    const auto relative = it->path().lexically_relative(root).generic_string();
    // is_directory follows links, so a link has to be ruled out first for the entry's own kind.
    // The error code overload keeps a dangling link from throwing; it just yields false.
    out.push_back({it->path().string(), relative, !it->is_symlink(ec) && it->is_directory(ec), it->is_directory(ec)});
    // Must come before the increment, which is where the iterator would descend. The skipped
    // directory itself has already been recorded.
    if (skip.count(relative) != 0) it.disable_recursion_pending();
  }
  return out;
}

std::vector<seen> lean_walk(const fs::path& root, const std::set<std::string>& skip) {
  std::vector<seen> out;
  lacuret::walk_tree(root, [&](const lacuret::tree_entry& entry) {
    EXPECT_EQ(fs::path(entry.relative).filename().string(), entry.name);
    out.push_back({entry.path, std::string(entry.relative), entry.is_directory, entry.leads_to_directory()});
    // Returning false keeps the walk out of this directory, though the entry has been recorded by
    // then, just as in standard_walk.
    return skip.count(std::string(entry.relative)) == 0;
  });
  return out;
}

void touch(const fs::path& file) { std::ofstream(file) << "x"; }

TEST(TreeWalk, VisitsWhatTheStandardIteratorVisitsInItsOrder) {
  kuzo_test::temp_dir dir;
  const fs::path root = dir.path() / "project";
  fs::create_directories(root / "src" / "deep" / "deeper");
  fs::create_directories(root / "build" / "bin");
  fs::create_directories(root / "empty");
  fs::create_directories(dir.path() / "outside");
  touch(root / "src" / "a.cpp");
  touch(root / "src" / "deep" / "deeper" / "b.hpp");
  touch(root / "build" / "bin" / "c.o");
  touch(root / ".hidden");
  touch(dir.path() / "outside" / "o.cpp");
  // The link's target lies outside the root, so if a walk followed it, o.cpp would turn up as an
  // extra entry.
  fs::create_directory_symlink(dir.path() / "outside", root / "src" / "linked_dir");
  fs::create_symlink(root / "src" / "a.cpp", root / "linked.cpp");
  fs::create_symlink(root / "nowhere", root / "dangling");

  // The second set names a nested directory by its path relative to the root: src/deep is still
  // visited, but src/deep/deeper and b.hpp are not.
  for (const std::set<std::string>& skip : {std::set<std::string>{}, std::set<std::string>{"build", "src/deep"}}) {
    // A trailing slash on the root must not change the entries' spelling compared with the
    // standard iterator, for instance by doubling the separator.
    for (const fs::path& start : {root, fs::path(root.string() + "/")}) {
      EXPECT_EQ(lean_walk(start, skip), standard_walk(start, skip)) << start;
    }
  }
  // With a relative root the reported paths have to stay relative as well, not be made absolute.
  const auto relative_root = fs::relative(root, fs::current_path());
  EXPECT_EQ(lean_walk(relative_root, {}), standard_walk(relative_root, {}));
}

// Does what lean_walk does, but through a listing the caller keeps between calls. If regular is
// given, it also collects the entries that are regular files or lead to one.
std::vector<seen> listed_walk(lacuret::tree_listing& listing, const fs::path& root,
                              const std::set<std::string>& skip, std::set<std::string>* regular = nullptr) {
  std::vector<seen> out;
  listing.walk(root, [&](const lacuret::tree_entry& entry) {
    EXPECT_EQ(fs::path(entry.relative).filename().string(), entry.name);
    out.push_back({entry.path, std::string(entry.relative), entry.is_directory, entry.leads_to_directory()});
    if (regular != nullptr && entry.leads_to_regular_file()) regular->insert(std::string(entry.relative));
    return skip.count(std::string(entry.relative)) == 0;
  });
  return out;
}

// A build walks its project several times: the later walks meet what the first met, in its order, and read
// only what it did not enter.
TEST(TreeWalk, AListingWalksAgainWhatTheFirstWalkMet) {
  kuzo_test::temp_dir dir;
  const fs::path root = dir.path() / "project";
  fs::create_directories(root / "src" / "deep" / "deeper");
  fs::create_directories(root / "build" / "bin");
  fs::create_directories(dir.path() / "outside");
  touch(root / "src" / "a.cpp");
  touch(root / "src" / "deep" / "deeper" / "b.hpp");
  touch(root / "build" / "bin" / "c.o");
  touch(dir.path() / "outside" / "o.cpp");
  fs::create_directory_symlink(dir.path() / "outside", root / "src" / "linked_dir");
  fs::create_symlink(root / "src" / "a.cpp", root / "linked.cpp");
  fs::create_symlink(root / "nowhere", root / "dangling");

  for (const fs::path& start : {root, fs::path(root.string() + "/")}) {
    // A new listing for each spelling of the root, so nothing remembered from the previous round
    // can satisfy the first walk.
    lacuret::tree_listing listing;
    std::set<std::string> regular_first;
    EXPECT_EQ(listed_walk(listing, start, {"build"}, &regular_first), standard_walk(start, {"build"})) << start;
    // Kept from the first walk; below build, which it did not enter, read now.
    touch(root / "src" / "new.cpp");
    touch(root / "build" / "bin" / "new.o");
    // The empty set enters build for the first time and so has to find new.o; the later sets then
    // mix directories that are already known with skipped ones.
    const std::vector<std::set<std::string>> skips{{}, {"build"}, {"src"}, {"build", "src/deep"}};
    for (const auto& skip : skips) {
      std::set<std::string> regular;
      auto expected = standard_walk(start, skip);
      // src was read before new.cpp existed, so the listing can't know it, while the standard
      // iterator reads the disk again. new.o stays in the expectation because build had not been
      // read yet.
      std::erase_if(expected, [](const seen& s) { return s.relative == "src/new.cpp"; });
      EXPECT_EQ(listed_walk(listing, start, skip, &regular), expected) << start;
      // Both links sit directly under the root, so they are met whichever directories are skipped.
      // This shows that the link targets' kinds survive into the repeated walks.
      EXPECT_TRUE(regular.count("linked.cpp") == 1 && regular.count("dangling") == 0) << start;
    }
    // Puts the tree back for the next round. Otherwise its first walk would meet new.cpp, and
    // removing that name from the expectation would be wrong.
    fs::remove(root / "src" / "new.cpp");
    fs::remove(root / "build" / "bin" / "new.o");
    EXPECT_TRUE(regular_first.count("linked.cpp") == 1 && regular_first.count("src/a.cpp") == 1);
  }
}

// Only a regular file, or a link that leads to one, may be read whole: a FIFO blocks the reader and a device
// such as /dev/zero never ends it.
TEST(TreeWalk, TellsRegularFilesFromEveryOtherKind) {
  kuzo_test::temp_dir dir;
  const fs::path root = dir.path() / "project";
  fs::create_directories(root / "folder");
  touch(root / "plain.cpp");
  ASSERT_EQ(mkfifo((root / "pipe.cpp").c_str(), 0600), 0);
  const int sock = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string socket_path = (root / "sock.cpp").string();
  // Strictly less, because one byte must remain for the terminating zero. The copy below adds none
  // and relies on address being zero-initialised.
  ASSERT_LT(socket_path.size(), sizeof(address.sun_path));
  socket_path.copy(address.sun_path, socket_path.size());
  ASSERT_EQ(bind(sock, reinterpret_cast<const sockaddr*>(&address), sizeof(address)), 0);
  // bind has created the socket's file, and closing the descriptor does not remove it, so the walk
  // still finds it.
  close(sock);
  fs::create_symlink(root / "plain.cpp", root / "to_plain.cpp");
  fs::create_symlink(root / "pipe.cpp", root / "to_pipe.cpp");
  fs::create_symlink("/dev/zero", root / "zero.hpp");
  fs::create_symlink(root / "nowhere", root / "dangling.cpp");
  fs::create_directory_symlink(root / "folder", root / "to_folder");

  std::map<std::string, std::pair<bool, bool>> kinds;  // name -> (regular itself, leads to a regular file)
  lacuret::walk_tree(root, [&](const lacuret::tree_entry& entry) {
    // The bare name is enough as a key, since all entries lie directly under the root and folder
    // is empty.
    kinds[std::string(entry.name)] = {entry.is_regular_file, entry.leads_to_regular_file()};
    return true;
  });
  const std::map<std::string, std::pair<bool, bool>> expected = {
      {"plain.cpp", {true, true}},     {"pipe.cpp", {false, false}},      {"sock.cpp", {false, false}},
      {"to_plain.cpp", {false, true}}, {"to_pipe.cpp", {false, false}},   {"zero.hpp", {false, false}},
      {"dangling.cpp", {false, false}}, {"folder", {false, false}},       {"to_folder", {false, false}}};
  EXPECT_EQ(kinds, expected);
}

TEST(TreeWalk, ReportsAMissingRootAsTheStandardIteratorDoes) {
  kuzo_test::temp_dir dir;
  touch(dir.path() / "file");
  // Two different failures: a path that does not exist, and one that exists but is not a
  // directory.
  for (const auto& root : {dir.path() / "missing", dir.path() / "file"}) {
    std::string standard;
    try {
      fs::recursive_directory_iterator it(root);
    } catch (const fs::filesystem_error& e) {
      standard = e.what();
    }
    // Makes sure the standard iterator really threw, so the comparison below is not made against
    // an empty text.
    ASSERT_FALSE(standard.empty());
    try {
      lacuret::walk_tree(root, [](const lacuret::tree_entry&) { return true; });
      ADD_FAILURE() << "no error for " << root;
    } catch (const fs::filesystem_error& e) {
      EXPECT_EQ(e.what(), standard);
    }
  }
}

// What the walk says about the tree: its one-line error, or "walked".
std::string walk_outcome(const fs::path& root) {
  try {
    lacuret::walk_tree(root, [](const lacuret::tree_entry&) { return true; });
    return "walked";
  } catch (const lacuret::build_step_failure& e) {
    return e.what();
  }
}

// The same as an unprivileged user, in a child: root reads every directory whatever its permissions.
std::optional<std::string> walk_outcome_unprivileged(const fs::path& root) {
  int out[2];
  if (pipe(out) != 0) return std::nullopt;
  const pid_t child = fork();
  if (child == 0) {
    close(out[0]);
    // The group is dropped first, because after setuid the process may no longer change it. access
    // then tells whether the new user can reach the root at all; if not, the child gives up with
    // status 2.
    if (setgid(65534) != 0 || setuid(65534) != 0 || access(root.c_str(), R_OK | X_OK) != 0) _exit(2);
    const std::string outcome = walk_outcome(root);
    // _exit skips the exit handlers and the flushing of buffers copied from the parent, so the
    // child does not repeat test output. A short write ends with 3, which the parent treats like
    // any failure.
    _exit(write(out[1], outcome.data(), outcome.size()) == ssize_t(outcome.size()) ? 0 : 3);
  }
  // The parent has to close its own copy of the write end, or the read loop would never see the
  // end of the data.
  close(out[1]);
  std::string outcome;
  std::array<char, 512> buffer{};
  // Reads to the end before waiting, so a child with much to write can't block on a full pipe
  // while the parent waits for it.
  for (ssize_t n; (n = read(out[0], buffer.data(), buffer.size())) > 0;) outcome.append(buffer.data(), size_t(n));
  close(out[0]);
  int status = 0;
  waitpid(child, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
  return outcome;
}

TEST(TreeWalk, AnUnreadableDirectoryEndsTheWalkWithOneLineNamingIt) {
  kuzo_test::temp_dir dir;
  const fs::path root = dir.path() / "project";
  fs::create_directories(root / "src" / "locked");
  touch(root / "src" / "locked" / "a.cpp");
  // Others may pass through the temporary directory without listing it. The unprivileged child
  // needs this to reach the project below.
  fs::permissions(dir.path(), fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
  fs::permissions(root / "src" / "locked", fs::perms::none);
  const std::string expected =
      "cannot read the directory \"" + (root / "src" / "locked").string() + "\": Permission denied";
  if (geteuid() != 0) {
    EXPECT_EQ(walk_outcome(root), expected);
  } else {
    const auto outcome = walk_outcome_unprivileged(root);
    // Restored before the possible skip, because GTEST_SKIP returns from the test and the last
    // line would not run.
    fs::permissions(root / "src" / "locked", fs::perms::owner_all);
    if (!outcome) GTEST_SKIP() << "running as root, and no unprivileged user can reach " << root;
    EXPECT_EQ(*outcome, expected);
  }
  // A directory without permissions can't be listed even by its owner, so access is given back to
  // let the temporary tree be removed.
  fs::permissions(root / "src" / "locked", fs::perms::owner_all);
}
}  // namespace
