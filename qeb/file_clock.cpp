/*
 * Creating the scratch file is enough to stamp it, so its time is read without writing any bytes.
 */
#include "qeb/file_clock.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "qeb/file.hpp"

namespace qeb::file {
std::optional<std::int64_t> file_system_now(const std::filesystem::path& dir) {
  const auto scratch = dir / unique_temporary_name();
  // O_EXCL fails on a name already taken, so an existing file is neither stamped nor unlinked.
  const int fd = ::open(scratch.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return std::nullopt;
  struct stat status {};
  const bool known = ::fstat(fd, &status) == 0;
  ::close(fd);
  ::unlink(scratch.c_str());
  if (!known) return std::nullopt;
  return nanoseconds(status.st_mtim);
}
}  // namespace qeb::file
