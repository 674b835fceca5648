#include "distro/done_marker.hpp"

#include "qeb/file.hpp"
#include "qeb/owned_folder.hpp"

namespace lacuret {
namespace fs = std::filesystem;

fs::path done_marker_path(const fs::path& target, const fs::path& marker) {
  // A link named like the target does not carry the marker off to wherever it leads.
  std::error_code ec;
  if (fs::is_directory(fs::symlink_status(target, ec))) return target / marker;
  return fs::path(target.string() + marker.string());
}

bool is_already_done(const fs::path& target, const std::string& version, const fs::path& marker) {
  // Only a marker kuzo wrote counts: anything else there (a link, a FIFO, a folder) is not done, and replaced.
  std::error_condition unreadable;
  const std::string content =
      qeb::file::to_string(done_marker_path(target, marker).string(), unreadable, qeb::file::links::refused);
  return !unreadable && content == version;
}

void write_already_done(const fs::path& target, const std::string& version, const fs::path& marker) {
  const fs::path path = done_marker_path(target, marker);
  // What is in its place goes through descriptors: a link inside a folder there is removed, never followed.
  if (!qeb::file::owned_folder(path.parent_path()).remove_all(path.filename().string()))
    throw fs::filesystem_error("cannot remove", path, std::error_code(errno, std::generic_category()));
  qeb::file::from_string(path.string(), version);
}
}  // namespace lacuret
