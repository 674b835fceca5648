#pragma once
#include <filesystem>

namespace kuzo_test {
// A fresh directory under $TMPDIR (or /tmp), removed with everything below it at scope end.
class temp_dir {
 public:
  temp_dir();
  ~temp_dir();
  temp_dir(const temp_dir&) = delete;
  temp_dir& operator=(const temp_dir&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};
}  // namespace kuzo_test
