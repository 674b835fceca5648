#include "qeb/embedded_module.hpp"

#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <link.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "qeb/file.hpp"
#include "qeb/machine_error.hpp"
#include "tests/support/temp_dir.hpp"

namespace {
namespace fs = std::filesystem;
namespace em = qeb::embedded_module;

std::string bytes_of(const char* file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

int answer_of(void* handle) {
  auto answer = reinterpret_cast<int (*)()>(dlsym(handle, "embedded_probe_answer"));
  return answer != nullptr ? answer() : -1;
}

struct stat_t : stat {
  explicit stat_t(const fs::path& p) : stat{} { EXPECT_EQ(::lstat(p.c_str(), this), 0) << p; }
};

struct scoped_umask {
  explicit scoped_umask(mode_t m) : old(::umask(m)) {}
  ~scoped_umask() { ::umask(old); }
  mode_t old;
};

std::vector<std::string> entries(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

std::string refusal_of(const em::image& module, const fs::path& dir) {
  try {
    const int answer = answer_of(em::detail::load_from_private_file(module, dir));
    return "loaded, answering " + std::to_string(answer);
  } catch (const std::exception& e) {
    return e.what();
  }
}

// Runs `action` in a child process as the unprivileged user "nobody", in `dir` (relative paths need no right to the
// folders above it); its exit status.
int as_nobody(const fs::path& dir, const std::function<int()>& action) {
  const pid_t child = ::fork();
  if (child == 0) {
    if (::chdir(dir.c_str()) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(99);
    ::_exit(action());
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 98;
}

const std::string probe = bytes_of(KUZO_EMBEDDED_PROBE);
const std::string other_probe = bytes_of(KUZO_EMBEDDED_PROBE_OTHER);
const em::image image{probe, "0123456789abcdef0123456789abcdef01234567"};

// The usual way: nothing is written anywhere, and the memory file cannot change once the loader has read it.
TEST(EmbeddedModule, LoadsFromAMemoryFileSealedAgainstWrites) {
  ASSERT_GT(probe.size(), 0u);
  kuzo_test::temp_dir dir;
  void* handle = em::load(image, dir.path() / "modules", "The probe");
  ASSERT_NE(handle, nullptr);
  EXPECT_EQ(answer_of(handle), 42);
  EXPECT_FALSE(fs::exists(dir.path() / "modules"));

  link_map* map = nullptr;
  ASSERT_EQ(dlinfo(handle, RTLD_DI_LINKMAP, &map), 0);
  const std::string name = map->l_name;
  ASSERT_EQ(name.rfind("/proc/self/fd/", 0), 0u) << name;
  const int fd = std::stoi(name.substr(std::string("/proc/self/fd/").size()));
  const int seals = ::fcntl(fd, F_GET_SEALS);
  ASSERT_GE(seals, 0) << std::strerror(errno);
  EXPECT_EQ(seals & (F_SEAL_WRITE | F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_SEAL),
            F_SEAL_WRITE | F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_SEAL);
  EXPECT_EQ(::pwrite(fd, "x", 1, 0), -1);
}

// Whatever a pid namespace of its own sets as the default of memory files (vm.memfd_noexec: 1 makes them
// non-executable unless asked, 2 refuses to make executable ones), the module still loads from memory.
TEST(EmbeddedModule, LoadsFromMemoryWhateverTheDefaultOfMemoryFiles) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to make a pid namespace of its own";
  for (const char* setting : {"1", "2"}) {
    const pid_t child = ::fork();
    if (child == 0) {
      if (::unshare(CLONE_NEWPID | CLONE_NEWNS) != 0) ::_exit(77);
      const pid_t first = ::fork();  // the first process of the new namespace
      if (first == 0) {
        if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            ::mount("proc", "/proc", "proc", 0, nullptr) != 0)
          ::_exit(77);
        FILE* file = std::fopen("/proc/sys/vm/memfd_noexec", "w");
        if (file == nullptr || std::fputs(setting, file) < 0 || std::fclose(file) != 0) ::_exit(77);
        std::string refusal;
        void* handle = em::detail::load_from_memory_file(image, refusal);
        if (handle == nullptr) std::fprintf(stderr, "refused: %s\n", refusal.c_str());
        ::_exit(handle != nullptr && answer_of(handle) == 42 ? 0 : 1);
      }
      int status = 0;
      ::waitpid(first, &status, 0);
      ::_exit(WIFEXITED(status) ? WEXITSTATUS(status) : 2);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 77) GTEST_SKIP() << "this machine gives no pid namespace with its own vm.memfd_noexec";
    EXPECT_EQ(WEXITSTATUS(status), 0) << "vm.memfd_noexec=" << setting;
  }
}

// Where memory files are refused: a copy written for this call alone, owner-only whatever the umask, and removed
// once loaded, with what earlier runs left behind.
TEST(EmbeddedModule, PrivateCopyIsWrittenForThisLoadAndRemovedAfterIt) {
  kuzo_test::temp_dir dir;
  const fs::path modules = dir.path() / "home" / "modules";
  fs::create_directories(modules);
  fs::permissions(modules.parent_path(), fs::perms(0755));
  fs::permissions(modules, fs::perms(0700));
  // A copy an earlier version kept, the folder of a run that ended before removing it, and one of a run going on.
  qeb::file::from_string((modules / "fedcba9876543210fedcba9876543210fedcba98.so").string(), "old",
                         qeb::file::access::secret);
  const pid_t ended = ::fork();
  if (ended == 0) ::_exit(0);
  ::waitpid(ended, nullptr, 0);
  const std::string stale = std::to_string(ended) + ".AbCdEf";
  const std::string running = std::to_string(::getpid()) + ".GhIjKl";
  fs::create_directories(modules / stale);
  fs::create_directories(modules / running);

  fs::path loaded;
  em::detail::before_loading = [&](const fs::path& copy) {
    loaded = copy;
    EXPECT_EQ(stat_t(copy).st_mode & 07777, 0600u);
    EXPECT_EQ(stat_t(copy.parent_path()).st_mode & 07777, 0700u);
    EXPECT_EQ(qeb::file::to_string(copy.string()), probe);
  };
  {
    scoped_umask open_mask(0);
    EXPECT_EQ(answer_of(em::detail::load_from_private_file(image, modules)), 42);
  }
  em::detail::before_loading = nullptr;
  EXPECT_EQ(loaded.parent_path().parent_path(), modules);
  EXPECT_EQ(loaded.filename(), std::string(image.sha1) + ".so");
  EXPECT_EQ(entries(modules), std::vector<std::string>{running});

  // Made when missing: owner-only.
  const fs::path fresh = dir.path() / "home" / "fresh";
  EXPECT_EQ(answer_of(em::detail::load_from_private_file(image, fresh)), 42);
  EXPECT_EQ(stat_t(fresh).st_mode & 07777, 0700u);
  EXPECT_EQ(entries(fresh), std::vector<std::string>{});
}

// Folders others could write, and what only someone else could have put there, are refused and named: such a one
// could swap the copy between its writing and its loading.
TEST(EmbeddedModule, FoldersOthersCouldWriteAreRefused) {
  kuzo_test::temp_dir dir;
  const auto fresh_home = [&](const std::string& name) {
    const fs::path home = dir.path() / name;
    fs::create_directories(home / "modules");
    fs::permissions(home, fs::perms(0755));
    fs::permissions(home / "modules", fs::perms(0700));
    return home;
  };
  std::vector<std::pair<fs::path, std::string>> rows;
  {
    const fs::path home = fresh_home("open_modules");
    fs::permissions(home / "modules", fs::perms(0777));
    rows.emplace_back(home, (home / "modules").string() + " may be written by others than its owner (mode 0777)");
  }
  {
    const fs::path home = fresh_home("group_home");
    fs::permissions(home, fs::perms(0775));
    rows.emplace_back(home, home.string() + " may be written by others than its owner (mode 0775)");
  }
  {
    const fs::path home = fresh_home("linked_modules");
    fs::rename(home / "modules", home / "elsewhere");
    fs::create_symlink(home / "elsewhere", home / "modules");
    rows.emplace_back(home, (home / "modules").string() + " is a symbolic link, not a folder");
  }
  {
    const fs::path home = fresh_home("linked_copy");
    qeb::file::from_string((dir.path() / "theirs.so").string(), other_probe);
    fs::create_symlink(dir.path() / "theirs.so", home / "modules" / (std::string(image.sha1) + ".so"));
    rows.emplace_back(home, (home / "modules" / (std::string(image.sha1) + ".so")).string() +
                                " is a symbolic link kuzo did not make");
  }
  if (::geteuid() == 0) {
    const fs::path home = fresh_home("foreign_modules");
    ASSERT_EQ(::chown((home / "modules").c_str(), 65534, 65534), 0);
    rows.emplace_back(home, (home / "modules").string() + " is owned by user 65534, not by user 0");
  }
  for (const auto& [home, refusal] : rows) {
    EXPECT_EQ(refusal_of(image, home / "modules"), refusal);
    EXPECT_TRUE(fs::exists(fs::symlink_status(home / "modules"))) << home;
  }
  EXPECT_EQ(qeb::file::to_string((dir.path() / "theirs.so").string()), other_probe);
}

// Another user who swaps the copy between its check and its load gets nothing of theirs loaded: the bytes written
// load, or nothing does.
TEST(EmbeddedModule, AnotherUserSwappingTheCopyGetsNothingLoaded) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
  kuzo_test::temp_dir dir;
  fs::permissions(dir.path(), fs::perms(0755));
  for (const bool theirs : {false, true}) {
    const fs::path modules = dir.path() / (theirs ? "theirs" : "ours") / "modules";
    fs::create_directories(modules);
    fs::permissions(modules.parent_path(), fs::perms(0755));
    fs::permissions(modules, fs::perms(0700));
    if (theirs) {
      ASSERT_EQ(::chown(modules.c_str(), 65534, 65534), 0);
    }
    int swapped = -1;
    // Their bytes in place of the copy about to be loaded, and of the copy an earlier version kept.
    em::detail::before_loading = [&](const fs::path& copy) {
      swapped = as_nobody(modules, [&] {
        int done = 0;
        for (const fs::path& target : {copy.lexically_relative(modules), fs::path(std::string(image.sha1) + ".so")}) {
          std::ofstream out("theirs.so", std::ios::binary);
          out << other_probe;
          out.close();
          if (out && ::rename("theirs.so", target.c_str()) == 0) ++done;
        }
        return done;
      });
    };
    const std::string result = refusal_of(image, modules);
    em::detail::before_loading = nullptr;
    if (theirs) {
      EXPECT_EQ(result, modules.string() + " is owned by user 65534, not by user 0");
    } else {
      EXPECT_EQ(result, "loaded, answering 42");
      EXPECT_EQ(swapped, 0);
    }
  }
}

// Bytes no loader takes fail both ways, in one message with both causes, and leave no copy behind.
TEST(EmbeddedModule, ModuleThatCannotBeLoadedSaysWhyBothWays) {
  kuzo_test::temp_dir dir;
  const std::string garbage = "not a shared object";
  const em::image broken{garbage, "fedcba9876543210fedcba9876543210fedcba98"};
  std::string refusal;
  EXPECT_EQ(em::detail::load_from_memory_file(broken, refusal), nullptr);
  EXPECT_NE(refusal.find("/proc/self/fd/"), std::string::npos) << refusal;

  const fs::path modules = dir.path() / "modules";
  try {
    em::load(broken, modules, "The probe");
    ADD_FAILURE() << "loaded";
  } catch (const qeb::machine_error& e) {
    const std::string text = e.what();
    EXPECT_EQ(text.rfind("The probe could not be loaded from memory (/proc/self/fd/", 0), 0u) << text;
    EXPECT_NE(text.find(") nor from a copy in " + modules.string() + " (" + modules.string() + "/"), std::string::npos)
        << text;
    EXPECT_NE(text.find("/" + std::string(broken.sha1) + ".so: "), std::string::npos) << text;
    EXPECT_EQ(text.find('\n'), std::string::npos) << text;
  }
  EXPECT_EQ(entries(modules), std::vector<std::string>{});

  // A tool home that cannot hold the copy: the cause is named too.
  qeb::file::from_string((dir.path() / "file").string(), "x");
  EXPECT_THROW(em::detail::load_from_private_file(image, dir.path() / "file" / "modules"), std::exception);
}

// Puts the bytes of `from` at `to` whole, as a rename does: the same file (its inode) each time, so the loader can
// tell it from any copy it loaded before.
void place(const fs::path& from, const fs::path& to) {
  const fs::path staged = to.parent_path() / ".staged";
  ASSERT_EQ(::link(from.c_str(), staged.c_str()), 0) << staged << ": " << std::strerror(errno);
  ASSERT_EQ(::rename(staged.c_str(), to.c_str()), 0) << to << ": " << std::strerror(errno);
}

// The folders runs made in `modules` for their copies.
std::vector<std::string> run_folders(const fs::path& modules) {
  std::vector<std::string> names;
  for (const auto& name : entries(modules))
    if (fs::is_directory(fs::symlink_status(modules / name))) names.push_back(name);
  return names;
}

// Whatever moves between any two steps of the copy's way (the copy swapped for another module, or the tool home
// renamed away and another put in its place, holding another module where the copy was), the bytes written load,
// or nothing does: never the other module.
TEST(EmbeddedModule, TheCopySwappedOrTheHomeMovedBetweenAnyTwoStepsLoadsOurBytesOrNothing) {
  kuzo_test::temp_dir dir;
  fs::permissions(dir.path(), fs::perms(0755));
  const fs::path theirs = dir.path() / "theirs.so";
  qeb::file::from_string(theirs.string(), other_probe);
  const std::string copy_name = std::string(image.sha1) + ".so";
  int row = 0;
  for (const std::string step : {"home checked", "modules opened", "old copies removed", "folder made",
                                 "copy written", "before loading"}) {
    for (const bool home_moved : {false, true}) {
      const fs::path home = dir.path() / ("home" + std::to_string(row++));
      const fs::path modules = home / "modules";
      fs::create_directories(modules);
      fs::permissions(home, fs::perms(0755));
      fs::permissions(modules, fs::perms(0700));
      bool acted = false;
      const auto act = [&] {
        acted = true;
        const std::vector<std::string> folders = run_folders(modules);
        if (home_moved) {
          fs::rename(home, home.string() + ".moved");
          fs::create_directories(modules);
          fs::permissions(home, fs::perms(0755));
          fs::permissions(modules, fs::perms(0700));
          for (const auto& folder : folders) fs::create_directories(modules / folder);
        }
        place(theirs, modules / copy_name);
        for (const auto& folder : folders) place(theirs, modules / folder / copy_name);
      };
      em::detail::after_step = [&](std::string_view now) {
        if (now == step) act();
      };
      em::detail::before_loading = [&](const fs::path&) {
        if (step == "before loading") act();
      };
      const std::string result = refusal_of(image, modules);
      em::detail::after_step = nullptr;
      em::detail::before_loading = nullptr;
      EXPECT_TRUE(acted) << step;
      EXPECT_NE(result, "loaded, answering 7") << step << (home_moved ? ", home moved" : ", copy swapped");
      // Once the copy is written, nothing but a refusal is left.
      if (step == "copy written" || step == "before loading") {
        EXPECT_EQ(result.find("loaded"), std::string::npos) << step << ": " << result;
      }
    }
  }
}

// Any folder above the tool home that someone else may write, unless sticky, or that someone else owns, is refused:
// they could rename the tool home away between the checks and the loading.
TEST(EmbeddedModule, FoldersAboveTheHomeOthersCouldWriteAreRefused) {
  kuzo_test::temp_dir dir;
  fs::permissions(dir.path(), fs::perms(0755));
  const fs::path shared = dir.path() / "shared";
  const fs::path modules = shared / "home" / "modules";
  fs::create_directories(modules);
  fs::permissions(shared / "home", fs::perms(0755));
  fs::permissions(modules, fs::perms(0700));

  fs::permissions(shared, fs::perms(0775));
  EXPECT_EQ(refusal_of(image, modules), shared.string() + " may be written by others than its owner (mode 0775)");
  fs::permissions(shared, fs::perms(01777));
  EXPECT_EQ(refusal_of(image, modules), "loaded, answering 42") << "sticky, as /tmp";
  fs::permissions(shared, fs::perms(0755));
  if (::geteuid() == 0) {
    ASSERT_EQ(::chown(shared.c_str(), 65534, 65534), 0);
    EXPECT_EQ(refusal_of(image, modules), shared.string() + " is owned by user 65534, not by root or user 0");
    ASSERT_EQ(::chown(shared.c_str(), 0, 0), 0);
  }
  // A link the user made to the tool home is followed: the folders it leads through are checked.
  fs::create_symlink(shared / "home", dir.path() / "linked-home");
  EXPECT_EQ(refusal_of(image, dir.path() / "linked-home" / "modules"), "loaded, answering 42");
  fs::permissions(shared, fs::perms(0777));
  EXPECT_EQ(refusal_of(image, dir.path() / "linked-home" / "modules"),
            shared.string() + " may be written by others than its owner (mode 0777)");
}
}  // namespace
