#include "convention/installed_files.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <istream>
#include <sstream>
#include <string>
#include <system_error>

#include "qeb/file.hpp"

namespace lacuret {
void mark_installed_files_new(const std::filesystem::path& build_dir) {
  std::error_condition unreadable;
  std::istringstream manifest(qeb::file::to_string((build_dir / "install_manifest.txt").string(), unreadable));
  if (unreadable) return;
  const timespec now[2] = {{0, UTIME_NOW}, {0, UTIME_NOW}};
  // A file that went missing since is no concern of the build's: only the ones it links or includes count.
  for (std::string file; std::getline(manifest, file);)
    if (!file.empty()) ::utimensat(AT_FDCWD, file.c_str(), now, 0);
}
}  // namespace lacuret
