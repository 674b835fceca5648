#include "qeb/embedded_module.hpp"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "qeb/file.hpp"
#include "qeb/machine_error.hpp"
#include "tests/support/temp_dir.hpp"

namespace {
namespace fs = std::filesystem;
namespace em = qeb::embedded_module;

std::string probe_bytes() {
  std::ifstream in(KUZO_EMBEDDED_PROBE, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

int answer_of(void* handle) {
  auto answer = reinterpret_cast<int (*)()>(dlsym(handle, "embedded_probe_answer"));
  return answer != nullptr ? answer() : -1;
}

struct stat_t : stat {
  explicit stat_t(const fs::path& p) : stat{} { EXPECT_EQ(::stat(p.c_str(), this), 0) << p; }
};

struct scoped_umask {
  explicit scoped_umask(mode_t m) : old(::umask(m)) {}
  ~scoped_umask() { ::umask(old); }
  mode_t old;
};

const std::string probe = probe_bytes();
const em::image image{probe, "0123456789abcdef0123456789abcdef01234567"};

// The usual way: nothing is written anywhere.
TEST(EmbeddedModule, LoadsFromAMemoryFile) {
  ASSERT_GT(probe.size(), 0u);
  kuzo_test::temp_dir dir;
  void* handle = em::load(image, dir.path() / "modules", "The probe");
  ASSERT_NE(handle, nullptr);
  EXPECT_EQ(answer_of(handle), 42);
  EXPECT_FALSE(fs::exists(dir.path() / "modules"));
}

// Where memory files are refused: a private copy, owner-only whatever the umask, written whole, used again while
// it holds the same bytes and written anew when it does not.
TEST(EmbeddedModule, PrivateCopyIsOwnerOnlyAndKeptInStep) {
  kuzo_test::temp_dir dir;
  const fs::path modules = dir.path() / "home" / "modules";
  const fs::path copy = em::detail::private_file(image, modules);
  EXPECT_EQ(copy, modules / (std::string(image.sha1) + ".so"));
  {
    scoped_umask open_mask(0);
    EXPECT_EQ(answer_of(em::detail::load_from_private_file(image, modules)), 42);
  }
  EXPECT_EQ(stat_t(modules).st_mode & 07777, 0700u);
  EXPECT_EQ(stat_t(copy).st_mode & 07777, 0600u);
  EXPECT_EQ(qeb::file::to_string(copy.string()), probe);
  EXPECT_EQ(std::distance(fs::directory_iterator(modules), fs::directory_iterator()), 1);

  const ino_t first = stat_t(copy).st_ino;
  em::detail::load_from_private_file(image, modules);
  EXPECT_EQ(stat_t(copy).st_ino, first) << "the same bytes are not written again";

  // Replaced, not changed in place: the loaded copy stays mapped in this process.
  const fs::path other = dir.path() / "other";
  qeb::file::from_string(other.string(), probe.substr(0, probe.size() / 2) + "changed");
  fs::rename(other, copy);
  em::detail::load_from_private_file(image, modules);
  EXPECT_EQ(qeb::file::to_string(copy.string()), probe);
}

// Bytes no loader takes fail both ways, in one message with both causes.
TEST(EmbeddedModule, ModuleThatCannotBeLoadedSaysWhyBothWays) {
  kuzo_test::temp_dir dir;
  const std::string garbage = "not a shared object";
  const em::image broken{garbage, "fedcba9876543210fedcba9876543210fedcba98"};
  std::string refusal;
  EXPECT_EQ(em::detail::load_from_memory_file(broken, refusal), nullptr);
  EXPECT_NE(refusal.find("/proc/self/fd/"), std::string::npos) << refusal;

  const fs::path copy = em::detail::private_file(broken, dir.path());
  try {
    em::load(broken, dir.path(), "The probe");
    ADD_FAILURE() << "loaded";
  } catch (const qeb::machine_error& e) {
    const std::string text = e.what();
    EXPECT_EQ(text.rfind("The probe could not be loaded from memory (/proc/self/fd/", 0), 0u) << text;
    EXPECT_NE(text.find(") nor from " + copy.string() + " (" + copy.string() + ": "), std::string::npos) << text;
    EXPECT_EQ(text.find('\n'), std::string::npos) << text;
  }

  // A tool home that cannot hold the copy: the cause is named too.
  qeb::file::from_string((dir.path() / "file").string(), "x");
  EXPECT_THROW(em::detail::load_from_private_file(image, dir.path() / "file" / "modules"), std::exception);
}
}  // namespace
