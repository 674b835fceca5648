#include "qeb/file.hpp"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <thread>
#include <stdexcept>
#include <sys/resource.h>
#include <sys/stat.h>

#include "tests/support/temp_dir.hpp"

namespace {
namespace fs = std::filesystem;
using qeb::file::access;
using qeb::file::from_string;
using qeb::file::to_string;

std::string error_of(const std::function<void()>& action) {
  try {
    action();
  } catch (const std::runtime_error& e) {
    return e.what();
  }
  return "<no error>";
}

mode_t mode_of(const fs::path& p) {
  struct stat st {};
  EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
  return st.st_mode & 07777;
}

std::vector<std::string> entries(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// Sets the umask for the scope.
struct scoped_umask {
  explicit scoped_umask(mode_t m) : old(::umask(m)) {}
  ~scoped_umask() { ::umask(old); }
  mode_t old;
};

TEST(File, ReadErrorsCarryExactTexts) {
  kuzo_test::temp_dir dir;
  const std::string missing = (dir.path() / "missing").string();
  EXPECT_EQ(error_of([&] { to_string(missing); }), "Reading File " + missing + " error Bad file descriptor");
  std::error_condition condition;
  EXPECT_EQ(to_string(missing, condition), "");
  EXPECT_EQ(condition, std::error_condition(EBADF, std::generic_category()));

  const std::string directory = dir.path().string();
  EXPECT_EQ(error_of([&] { to_string(directory); }), "Reading File " + directory + " error Is a directory");

  // A place no one may create files in, even root.
  EXPECT_EQ(error_of([] { from_string("/proc/kuzo-cannot-write", "x"); }),
            "Writing File /proc/kuzo-cannot-write error Bad file descriptor");
}

TEST(File, ContentRoundTrips) {
  kuzo_test::temp_dir dir;
  const std::string binary("a\0b\0\0\xff\n", 7);
  const std::vector<std::pair<std::string, std::string>> rows = {
      {"empty", ""}, {"binary", binary}, {"deep/er/nested/file", "parents are created"}};
  for (const auto& [name, content] : rows) {
    const std::string path = (dir.path() / name).string();
    from_string(path, content);
    std::error_condition condition;
    EXPECT_EQ(to_string(path, condition), content) << name;
    EXPECT_FALSE(condition) << name;
  }
  const std::string path = (dir.path() / "shrink").string();
  from_string(path, "a much longer first content");
  from_string(path, "short");
  EXPECT_EQ(to_string(path), "short");
  EXPECT_EQ(entries(dir.path()), (std::vector<std::string>{"binary", "deep", "empty", "shrink"}));
}

// Files whose length is unknown up front: a /proc file reports 0, a pipe nothing, and both may hold more
// than one read buffer.
TEST(File, ReadsFilesWithoutAKnownLength) {
  EXPECT_NE(to_string("/proc/self/status").find("Name:"), std::string::npos);

  kuzo_test::temp_dir dir;
  const fs::path fifo = dir.path() / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  std::string sent;
  for (int i = 0; sent.size() < 300000; ++i) sent += std::to_string(i) + '\n';
  auto previous_signal = std::signal(SIGPIPE, SIG_IGN);  // a reader stopping early must fail the test, not kill it
  std::thread writer([&] { std::ofstream(fifo, std::ios::binary) << sent; });
  const std::string received = to_string(fifo.string());
  writer.join();
  std::signal(SIGPIPE, previous_signal);
  EXPECT_EQ(received.size(), sent.size());
  EXPECT_TRUE(received == sent);
}

TEST(File, PermissionsFollowTheAccessMode) {
  kuzo_test::temp_dir dir;
  scoped_umask mask(022);
  const fs::path ordinary = dir.path() / "ordinary";
  const fs::path secret = dir.path() / "secret";
  from_string(ordinary.string(), "o");
  from_string(secret.string(), "s", access::secret);
  EXPECT_EQ(mode_of(ordinary), 0644u);
  EXPECT_EQ(mode_of(secret), 0600u);

  // A secret written over a readable file is owner-only; an ordinary rewrite keeps the file's mode.
  from_string(ordinary.string(), "now secret", access::secret);
  EXPECT_EQ(mode_of(ordinary), 0600u);
  const fs::path script = dir.path() / "script";
  from_string(script.string(), "#!/bin/sh\n");
  fs::permissions(script, fs::perms(0755));
  from_string(script.string(), "#!/bin/sh\ntrue\n");
  EXPECT_EQ(mode_of(script), 0755u);

  // New (with missing parents, trailing separator) or existing and readable: owner-only afterwards.
  const fs::path keys = dir.path() / "a" / ".ssh", vault = dir.path() / "b" / "vault";
  const fs::path existing = dir.path() / "existing";
  fs::create_directory(existing);
  fs::permissions(existing, fs::perms(0755));
  for (const std::string& path : {keys.string(), vault.string() + "/", existing.string()})
    qeb::file::create_secret_directory(path);
  for (const fs::path& p : {keys, vault, existing}) EXPECT_EQ(mode_of(p), 0700u) << p;
  EXPECT_EQ(mode_of(dir.path() / "a"), 0755u);  // parents are ordinary directories
}

TEST(File, FailedWriteKeepsOldContentAndLeavesNoTemporary) {
  kuzo_test::temp_dir dir;
  const std::string path = (dir.path() / "token").string();
  const std::string old(100, 'o');
  from_string(path, old);

  // Limit the file size so the write of the new content fails part-way.
  auto previous_signal = std::signal(SIGXFSZ, SIG_IGN);
  rlimit previous{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &previous), 0);
  rlimit small = previous;
  small.rlim_cur = 10;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  std::error_condition condition;
  from_string(path, std::string(1000, 'n'), condition);
  const std::string thrown = error_of([&] { from_string(path, std::string(1000, 'n')); });
  ::setrlimit(RLIMIT_FSIZE, &previous);
  std::signal(SIGXFSZ, previous_signal);

  EXPECT_EQ(condition, std::error_condition(EIO, std::generic_category()));
  EXPECT_EQ(thrown, "Writing File " + path + " error Input/output error");
  EXPECT_EQ(to_string(path), old);
  EXPECT_EQ(entries(dir.path()), std::vector<std::string>{"token"});
}

TEST(File, WritesGoThroughSymbolicLinks) {
  kuzo_test::temp_dir dir;
  const fs::path real = dir.path() / "real";
  const fs::path link = dir.path() / "link";
  from_string(real.string(), "old");
  fs::create_symlink(real, link);
  from_string(link.string(), "new");
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(to_string(real.string()), "new");
}

TEST(File, WriteIfChangedSkipsIdenticalContent) {
  kuzo_test::temp_dir dir;
  const fs::path path = dir.path() / "CMakeLists.txt";
  EXPECT_TRUE(qeb::file::write_if_changed(path.string(), "one"));
  struct stat first {};
  ASSERT_EQ(::stat(path.c_str(), &first), 0);
  EXPECT_FALSE(qeb::file::write_if_changed(path.string(), "one"));
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_ino, first.st_ino);  // untouched, so build tools see no change
  EXPECT_TRUE(qeb::file::write_if_changed(path.string(), "two"));
  EXPECT_EQ(to_string(path.string()), "two");
}
}  // namespace
