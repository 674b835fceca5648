/*
 * Makes a uniquely named directory with mkdtemp and removes the whole tree on destruction,
 * ignoring removal errors.
 */
#include "tests/support/temp_dir.hpp"

#include <cstdlib>
#include <stdexcept>
#include <string>

namespace kuzo_test {
temp_dir::temp_dir() {
  const char* base = std::getenv("TMPDIR");
  // An empty TMPDIR counts as unset. mkdtemp overwrites the X's in place, so pattern holds the
  // real path afterwards.
  std::string pattern = std::string(base != nullptr && *base ? base : "/tmp") + "/kuzo-test-XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed for " + pattern);
  path_ = pattern;
}

temp_dir::~temp_dir() {
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}
}  // namespace kuzo_test
