/*
 * Walks a folder tree depth first and unlinks regular files that carry the temporary prefix but
 * not this process's id. Each folder is opened relative to the descriptor of the one holding it,
 * and each level of remove_below closes the descriptor it was given. Failures are passed over, so
 * the walk does as much as it can.
 */
#include "qeb/leftover_temporaries.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <string_view>

#include "console/log.hpp"

namespace qeb::file {
namespace {
constexpr std::string_view temporary_prefix = ".kuzo-tmp.";
constexpr int deepest = 64;  // no build folder nests deeper; a loop of bind mounts would never end

bool is_own(std::string_view name) {
  // The closing dot matters: without it process 12 would take the files of process 123 for its
  // own.
  const std::string own = std::string(temporary_prefix) + std::to_string(::getpid()) + ".";
  return name.rfind(own, 0) == 0;
}

// Takes over `fd`, a descriptor of a folder shown as `shown`; its folders are entered while `depth` is below
// `deepest_here`.
void remove_below(int fd, const std::filesystem::path& shown, int depth, int deepest_here,
                  const std::vector<std::string>& shallow) {
  // On success the stream owns `fd`, and closedir closes it; on failure it is still ours to close.
  DIR* listing = ::fdopendir(fd);
  if (listing == nullptr) {
    ::close(fd);
    return;
  }
  while (const dirent* entry = ::readdir(listing)) {
    const std::string_view name = entry->d_name;
    if (name == "." || name == ".." || name == "CMakeFiles") continue;
    unsigned char type = entry->d_type;
    // Some file systems report no type in the listing, so the entry itself is asked, without
    // following a link.
    if (type == DT_UNKNOWN) {
      struct stat status {};
      if (::fstatat(fd, entry->d_name, &status, AT_SYMLINK_NOFOLLOW) != 0) continue;
      type = S_ISREG(status.st_mode) ? DT_REG : S_ISDIR(status.st_mode) ? DT_DIR : DT_UNKNOWN;
    }
    if (type == DT_REG && name.rfind(temporary_prefix, 0) == 0 && !is_own(name)) {
      if (::unlinkat(fd, entry->d_name, 0) == 0)
        lacuret::log::debug() << "removed " << (shown / entry->d_name).string() << ", left by a run cut short"
                              << std::endl;
    } else if (type == DT_DIR && depth < deepest_here) {
      const int below = ::openat(fd, entry->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      const bool top_only = depth == 0 && std::find(shallow.begin(), shallow.end(), name) != shallow.end();
      // A shallow folder is listed at depth 1 with a limit of 1, so its files are examined but
      // none of its folders entered; other folders keep the general limit.
      if (below >= 0) remove_below(below, shown / entry->d_name, depth + 1, top_only ? depth + 1 : deepest, shallow);
    }
  }
  ::closedir(listing);
}
}  // namespace

void remove_leftover_temporaries(const std::filesystem::path& dir, const std::vector<std::string>& shallow) {
  const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd >= 0) remove_below(fd, dir, 0, deepest, shallow);
}
}  // namespace qeb::file
