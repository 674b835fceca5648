#include "convention/installed_files.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <istream>
#include <sstream>
#include <string>
#include <system_error>

#include "qeb/file.hpp"

namespace lacuret {
namespace {
bool before(const timespec& a, const timespec& b) {
  return a.tv_sec < b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec < b.tv_nsec);
}

timespec now() {
  timespec t{};
  clock_gettime(CLOCK_REALTIME, &t);
  return t;
}
}  // namespace

timespec install_started() {
  // The clock file times are taken from: a file written later never has an earlier status change time.
  timespec t{};
  clock_gettime(CLOCK_REALTIME_COARSE, &t);
  return t;
}

void move_installed_times_to_end_of_second(const std::filesystem::path& build_dir, const timespec& started) {
  std::error_condition unreadable;
  std::istringstream manifest(qeb::file::to_string((build_dir / "install_manifest.txt").string(), unreadable));
  if (unreadable) return;
  const timespec marked = now();
  // A file that went missing since is no concern of the build's: only the ones it links or includes count.
  for (std::string file; std::getline(manifest, file);) {
    struct stat status;
    if (file.empty() || ::stat(file.c_str(), &status) != 0) continue;
    // Setting a time moves the status change time too: only a write since the start can have moved it.
    if (before(status.st_ctim, started) || status.st_mtim.tv_nsec != 0) continue;
    const timespec end_of_second{status.st_mtim.tv_sec, 999'999'999};
    const timespec times[2] = {{0, UTIME_OMIT}, before(marked, end_of_second) ? marked : end_of_second};
    ::utimensat(AT_FDCWD, file.c_str(), times, 0);
  }
}
}  // namespace lacuret
