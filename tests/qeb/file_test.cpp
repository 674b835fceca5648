#include "qeb/file.hpp"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <functional>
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

// What `actions` say, run in `dir` by relative paths as the unprivileged user "nobody" when run as root (root may
// do anything): relative paths need no right to the folders above `dir`, wherever the temporary folder is.
std::string said_in(const fs::path& dir, const std::function<std::string()>& actions) {
  int out[2];
  if (::pipe(out) != 0) return "no pipe";
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(out[0]);
    if (::chdir(dir.c_str()) != 0) ::_exit(2);
    if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(2);
    const std::string text = actions();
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

// Reading an owner-only file of root's, writing into a folder of root's and making a folder in it.
TEST(File, PermissionProblemsSayPermissionDenied) {
  kuzo_test::temp_dir dir;
  fs::permissions(dir.path(), fs::perms(0755));
  from_string((dir.path() / "secret").string(), "s", access::secret);
  const fs::path folder = dir.path() / "folder";
  fs::create_directory(folder);
  fs::permissions(folder, fs::perms(0555));
  const std::string said = said_in(dir.path(), [] {
    return error_of([] { to_string("secret"); }) + "\n" + error_of([] { from_string("folder/new", "x"); }) + "\n" +
           error_of([] { from_string("folder/sub/new", "x"); });
  });
  EXPECT_EQ(said, "Reading File secret error Permission denied\n"
                  "Writing File folder/new error Permission denied\n"
                  "Writing File folder/sub/new error Permission denied");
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

  // A link in its place is not followed to tighten (and later fill) the folder it leads to.
  const fs::path shared = dir.path() / "shared";
  fs::create_directory(shared);
  fs::permissions(shared, fs::perms(0755));
  fs::create_symlink(shared, dir.path() / "linked");
  EXPECT_THROW(qeb::file::create_secret_directory((dir.path() / "linked").string()), fs::filesystem_error);
  EXPECT_EQ(mode_of(shared), 0755u);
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

// A write replaces the name it is given and nothing a link there leads to; a folder in its place is an error.
TEST(File, WritesReplaceTheNameAndFollowNoLink) {
  kuzo_test::temp_dir dir;
  const fs::path victim = dir.path() / "victim";
  from_string(victim.string(), "victim's");
  struct stat before {};
  ASSERT_EQ(::stat(victim.c_str(), &before), 0);
  fs::create_symlink(victim, dir.path() / "to_victim");
  fs::create_symlink(dir.path() / "nowhere", dir.path() / "dangling");
  ASSERT_EQ(::mkfifo((dir.path() / "pipe").c_str(), 0600), 0);
  fs::create_symlink(victim, dir.path() / "same_as_victim");
  for (const std::string name : {"to_victim", "dangling", "pipe"}) {
    const fs::path path = dir.path() / name;
    from_string(path.string(), "new");
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(path))) << name;
    EXPECT_EQ(to_string(path.string()), "new") << name;
  }
  // Equal bytes behind a link are no reason to keep the link.
  EXPECT_TRUE(qeb::file::write_if_changed((dir.path() / "same_as_victim").string(), "victim's"));
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(dir.path() / "same_as_victim")));

  struct stat after {};
  ASSERT_EQ(::stat(victim.c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(to_string(victim.string()), "victim's");
  EXPECT_FALSE(fs::exists(dir.path() / "nowhere"));

  const fs::path folder = dir.path() / "folder";
  fs::create_directory(folder);
  EXPECT_EQ(error_of([&] { from_string(folder.string(), "x"); }),
            "Writing File " + folder.string() + " error Is a directory");
  EXPECT_TRUE(fs::is_directory(folder));
  EXPECT_EQ(entries(dir.path()),
            (std::vector<std::string>{"dangling", "folder", "pipe", "same_as_victim", "to_victim", "victim"}));
}

// The files kuzo keeps for itself are read only where they lie.
TEST(File, ReadsThatRefuseLinksTakeOnlyARegularFile) {
  kuzo_test::temp_dir dir;
  const fs::path regular = dir.path() / "cache";
  from_string(regular.string(), "kept");
  fs::create_symlink(regular, dir.path() / "link");
  ASSERT_EQ(::mkfifo((dir.path() / "pipe").c_str(), 0600), 0);
  using qeb::file::links;
  EXPECT_EQ(to_string(regular.string(), links::refused), "kept");
  EXPECT_EQ(to_string((dir.path() / "link").string(), links::followed), "kept");
  for (const char* name : {"link", "pipe"}) {
    const fs::path path = dir.path() / name;
    std::error_condition condition;
    EXPECT_EQ(to_string(path.string(), condition, links::refused), "") << name;
    EXPECT_EQ(condition, qeb::file::not_a_regular_file()) << name;
    EXPECT_EQ(error_of([&] { to_string(path.string(), links::refused); }),
              "Reading File " + path.string() + " error not a regular file");
  }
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
