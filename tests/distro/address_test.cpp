#include <gtest/gtest.h>

#include "distro/address.hpp"

namespace {
using lacuret::distro::file_address;
using lacuret::distro::resolve_address;
}  // namespace

TEST(address, relative_addresses_are_taken_from_where_the_distribution_file_came_from) {
  struct row {
    std::string address, base, expected;
  };
  const std::vector<row> table = {
      {"cmake.zip", "file:///opt/p/share/kuzo/distribution/distro.json",
       "file:///opt/p/share/kuzo/distribution/cmake.zip"},
      {"tools/cmake.zip", "https://h.test/d/distro.json?token=x#top", "https://h.test/d/tools/cmake.zip"},
      {"/tools/cmake.zip", "https://h.test:8443/d/distro.json", "https://h.test:8443/tools/cmake.zip"},
      {"/tools/cmake.zip", "file:///opt/d/distro.json", "file:///tools/cmake.zip"},
      {"//mirror.test/cmake.zip", "https://h.test/d/distro.json", "https://mirror.test/cmake.zip"},
      {"cmake.zip", "http://h.test", "http://h.test/cmake.zip"},
      // Written with a scheme: kept as it is, whatever the base.
      {"file:///abs/cmake.zip", "https://h.test/d/distro.json", "file:///abs/cmake.zip"},
      {"HTTP://other.test/x.zip", "file:///d/distro.json", "HTTP://other.test/x.zip"},
      // Not a scheme: a colon after a slash or a first character that is no letter.
      {"dir/v1:2.zip", "file:///d/distro.json", "file:///d/dir/v1:2.zip"},
      {"1x:y.zip", "file:///d/distro.json", "file:///d/1x:y.zip"},
      // An empty address is the tool's own error to report, not the distribution file itself.
      {"", "file:///d/distro.json", ""},
  };
  for (const auto& r : table) EXPECT_EQ(resolve_address(r.address, r.base), r.expected) << r.address << " @ " << r.base;
}

TEST(address, local_paths_become_absolute_encoded_file_addresses) {
  EXPECT_EQ(file_address("/a b/#1/x?.json"), "file:///a%20b/%231/x%3F.json");
  EXPECT_EQ(file_address("/opt/./p/../q/d%.json"), "file:///opt/q/d%25.json");
  const std::string relative = file_address("d.json");
  EXPECT_EQ(relative, file_address(std::filesystem::current_path() / "d.json"));
  EXPECT_EQ(relative.rfind("file:///", 0), 0u);
}
