#include "convention/tree_walk.hpp"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <fstream>
#include <array>
#include <set>
#include <string>
#include <vector>

#include "convention/build_step_failure.hpp"
#include "tests/support/temp_dir.hpp"

namespace {
namespace fs = std::filesystem;

struct seen {
  std::string path;
  std::string relative;
  bool directory;
  bool leads_to_directory;
  bool operator==(const seen&) const = default;
};

std::ostream& operator<<(std::ostream& out, const seen& s) {
  return out << s.path << " (" << s.relative << ") " << s.directory << s.leads_to_directory;
}

// What the standard iterator gives, skipping what `skip` names below directories it enters.
std::vector<seen> standard_walk(const fs::path& root, const std::set<std::string>& skip) {
  std::vector<seen> out;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
    std::error_code ec;
    const auto relative = it->path().lexically_relative(root).generic_string();
    out.push_back({it->path().string(), relative, !it->is_symlink(ec) && it->is_directory(ec), it->is_directory(ec)});
    if (skip.count(relative) != 0) it.disable_recursion_pending();
  }
  return out;
}

std::vector<seen> lean_walk(const fs::path& root, const std::set<std::string>& skip) {
  std::vector<seen> out;
  lacuret::walk_tree(root, [&](const lacuret::tree_entry& entry) {
    EXPECT_EQ(fs::path(entry.relative).filename().string(), entry.name);
    out.push_back({entry.path, std::string(entry.relative), entry.is_directory, entry.leads_to_directory()});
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
  fs::create_directory_symlink(dir.path() / "outside", root / "src" / "linked_dir");
  fs::create_symlink(root / "src" / "a.cpp", root / "linked.cpp");
  fs::create_symlink(root / "nowhere", root / "dangling");

  for (const std::set<std::string>& skip : {std::set<std::string>{}, std::set<std::string>{"build", "src/deep"}}) {
    for (const fs::path& start : {root, fs::path(root.string() + "/")}) {
      EXPECT_EQ(lean_walk(start, skip), standard_walk(start, skip)) << start;
    }
  }
  const auto relative_root = fs::relative(root, fs::current_path());
  EXPECT_EQ(lean_walk(relative_root, {}), standard_walk(relative_root, {}));
}

TEST(TreeWalk, ReportsAMissingRootAsTheStandardIteratorDoes) {
  kuzo_test::temp_dir dir;
  touch(dir.path() / "file");
  for (const auto& root : {dir.path() / "missing", dir.path() / "file"}) {
    std::string standard;
    try {
      fs::recursive_directory_iterator it(root);
    } catch (const fs::filesystem_error& e) {
      standard = e.what();
    }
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
    if (setgid(65534) != 0 || setuid(65534) != 0 || access(root.c_str(), R_OK | X_OK) != 0) _exit(2);
    const std::string outcome = walk_outcome(root);
    _exit(write(out[1], outcome.data(), outcome.size()) == ssize_t(outcome.size()) ? 0 : 3);
  }
  close(out[1]);
  std::string outcome;
  std::array<char, 512> buffer{};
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
  fs::permissions(dir.path(), fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
  fs::permissions(root / "src" / "locked", fs::perms::none);
  const std::string expected =
      "cannot read the directory \"" + (root / "src" / "locked").string() + "\": Permission denied";
  if (geteuid() != 0) {
    EXPECT_EQ(walk_outcome(root), expected);
  } else {
    const auto outcome = walk_outcome_unprivileged(root);
    fs::permissions(root / "src" / "locked", fs::perms::owner_all);
    if (!outcome) GTEST_SKIP() << "running as root, and no unprivileged user can reach " << root;
    EXPECT_EQ(*outcome, expected);
  }
  fs::permissions(root / "src" / "locked", fs::perms::owner_all);
}
}  // namespace
