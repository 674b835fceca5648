#include "qeb/file.hpp"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <stdexcept>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "qeb/machine_error.hpp"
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

// Each failure keeps the system's reason, and nothing but a regular file is opened: a FIFO would block the
// read, a device such as /dev/zero never end it.
TEST(File, ReadErrorsNameTheSystemsReason) {
  kuzo_test::temp_dir dir;
  const fs::path fifo = dir.path() / "pipe.cpp";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  fs::create_symlink("/dev/zero", dir.path() / "zero.hpp");
  fs::create_symlink(fifo, dir.path() / "to_pipe");
  const std::vector<std::pair<fs::path, std::string>> rows = {
      {dir.path() / "missing", "No such file or directory"},
      {dir.path(), "Is a directory"},
      {fifo, "not a regular file"},
      {dir.path() / "to_pipe", "not a regular file"},
      {dir.path() / "zero.hpp", "not a regular file"},
      {"/dev/null", "not a regular file"},
  };
  for (const auto& [path, reason] : rows) {
    EXPECT_EQ(error_of([&] { to_string(path.string()); }), "Reading File " + path.string() + " error " + reason);
    std::error_condition condition;
    EXPECT_EQ(to_string(path.string(), condition), "") << path;
    EXPECT_EQ(condition.message(), reason) << path;
  }
  EXPECT_EQ(qeb::file::not_a_regular_file().message(), "not a regular file");
  try {
    to_string((dir.path() / "missing").string());
  } catch (const qeb::machine_error&) {  // one line for the user, not the crash report
  } catch (...) {
    ADD_FAILURE() << "not a machine_error";
  }
}

// What reading a root-owned, owner-only file and writing into a root-owned folder say, as the unprivileged user
// "nobody" when run as root (root may do both).
std::string permission_errors(const fs::path& secret, const fs::path& folder) {
  const auto both = [&] {
    return error_of([&] { to_string(secret.string()); }) + "\n" +
           error_of([&] { from_string((folder / "new").string(), "x"); });
  };
  if (::geteuid() != 0) return both();
  int out[2];
  if (::pipe(out) != 0) return "no pipe";
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(out[0]);
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(2);
    const std::string text = both();
    ::_exit(::write(out[1], text.data(), text.size()) == ssize_t(text.size()) ? 0 : 3);
  }
  ::close(out[1]);
  std::string text;
  char buffer[512];
  for (ssize_t n; (n = ::read(out[0], buffer, sizeof buffer)) > 0;) text.append(buffer, size_t(n));
  ::close(out[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? text : "child failed";
}

TEST(File, PermissionProblemsSayPermissionDenied) {
  kuzo_test::temp_dir dir;
  fs::permissions(dir.path(), fs::perms(0755));
  const fs::path secret = dir.path() / "secret";
  from_string(secret.string(), "s", access::secret);
  const fs::path folder = dir.path() / "folder";
  fs::create_directory(folder);
  fs::permissions(folder, fs::perms(0555));
  EXPECT_EQ(permission_errors(secret, folder), "Reading File " + secret.string() + " error Permission denied\n" +
                                                   "Writing File " + (folder / "new").string() +
                                                   " error Permission denied");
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

// A /proc file reports no length, yet holds text.
TEST(File, ReadsFilesWithoutAKnownLength) {
  EXPECT_NE(to_string("/proc/self/status").find("Name:"), std::string::npos);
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

  EXPECT_EQ(condition, std::error_condition(EFBIG, std::generic_category()));
  EXPECT_EQ(thrown, "Writing File " + path + " error File too large");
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
