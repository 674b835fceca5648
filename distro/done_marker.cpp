#include "distro/done_marker.hpp"

#include "qeb/file.hpp"

namespace lacuret {
namespace fs = std::filesystem;

fs::path done_marker_path(const fs::path& target, const fs::path& marker) {
  std::error_code ec;
  if (fs::is_directory(target, ec)) return target / marker;
  return fs::path(target.string() + marker.string());
}

bool is_already_done(const fs::path& target, const std::string& version, const fs::path& marker) {
  const fs::path path = done_marker_path(target, marker);
  std::error_code ec;
  if (!fs::exists(path, ec)) return false;
  return qeb::file::to_string(path.string()) == version;
}

void write_already_done(const fs::path& target, const std::string& version, const fs::path& marker) {
  const fs::path path = done_marker_path(target, marker);
  fs::remove_all(path);
  qeb::file::from_string(path.string(), version);
}
}  // namespace lacuret
