#include "qeb/leftover_temporaries.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "qeb/file.hpp"
#include "tests/support/temp_dir.hpp"

namespace {
namespace fs = std::filesystem;

std::vector<std::string> files_below(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::recursive_directory_iterator(dir))
    if (!e.is_directory() || e.is_symlink()) names.push_back(e.path().lexically_relative(dir).string());
  std::sort(names.begin(), names.end());
  return names;
}

// Only another process's temporary files go, wherever they lie below the folder but in a shallow one's folders;
// what they could be mistaken for, what lies behind a link, and CMake's own folders stay.
TEST(LeftoverTemporaries, OnlyOtherProcessesTemporaryFilesBelowTheFolderGo) {
  kuzo_test::temp_dir root;
  const fs::path dir = root.path() / "build";
  const std::string own = ".kuzo-tmp." + std::to_string(::getpid()) + ".1.2";
  for (const auto& name : {".kuzo-tmp.1.2.3", "sysroot/.kuzo-tmp.4.5.6", "bin/a/b/c/.kuzo-tmp.7.8.9", own.c_str(),
                           "bin/CMakeFiles/.kuzo-tmp.1.1.1", "keep.txt", ".kuzo-tmpfile", "kuzo-tmp.1.2.3",
                           "sysroot/include/.kuzo-tmp.6.6.6"})
    qeb::file::from_string((dir / name).string(), "x");
  fs::create_directories(dir / ".kuzo-tmp.3.3.3");
  qeb::file::from_string((root.path() / "outside" / ".kuzo-tmp.2.2.2").string(), "x");
  fs::create_directory_symlink(root.path() / "outside", dir / "link");

  qeb::file::remove_leftover_temporaries(dir, {"sysroot"});
  EXPECT_EQ(files_below(dir), (std::vector<std::string>{own, ".kuzo-tmpfile", "bin/CMakeFiles/.kuzo-tmp.1.1.1",
                                                        "keep.txt", "kuzo-tmp.1.2.3", "link",
                                                        "sysroot/include/.kuzo-tmp.6.6.6"}));
  EXPECT_TRUE(fs::is_directory(dir / ".kuzo-tmp.3.3.3"));
  EXPECT_TRUE(fs::exists(root.path() / "outside" / ".kuzo-tmp.2.2.2"));

  // Through a link to it, the folder is not entered at all.
  fs::create_directory_symlink(root.path() / "outside", root.path() / "linked");
  qeb::file::remove_leftover_temporaries(root.path() / "linked");
  EXPECT_TRUE(fs::exists(root.path() / "outside" / ".kuzo-tmp.2.2.2"));
  qeb::file::remove_leftover_temporaries(root.path() / "missing");
}
}  // namespace
