#include "convention/base/file_stamp.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>

#include "convention/base/cache_text.hpp"
#include "qeb/file.hpp"

namespace lacuret {
namespace fs = std::filesystem;

namespace {
std::int64_t nanoseconds(const timespec& t) { return std::int64_t(t.tv_sec) * 1'000'000'000 + t.tv_nsec; }

file_stamp stamp_of(const struct stat& st) {
  return {std::uint64_t(st.st_size), nanoseconds(st.st_mtim), nanoseconds(st.st_ctim), std::uint64_t(st.st_ino),
          std::uint64_t(st.st_dev)};
}
}  // namespace

std::string program_identity() {
  std::error_code ec;
  const auto exe = fs::read_symlink("/proc/self/exe", ec);
  const auto stamp = ec ? std::nullopt : stamp_at(AT_FDCWD, exe.c_str());
  if (!stamp) return "unknown program\n";
  // The whole stamp: a program rewritten in place with its size and modification time kept changes its change time.
  std::string identity = exe.string() + " ";
  put_stamp(identity, *stamp);
  return identity + "\n";
}

void put_stamp(std::string& text, const file_stamp& s) {
  const auto put = [&](auto number) {
    put_number(text, number);
    text += ' ';
  };
  put(s.size);
  put(s.mtime_ns);
  put(s.ctime_ns);
  put(s.inode);
  put(s.device);
}

bool read_stamp(cache_text_reader& in, file_stamp& s) {
  return in.number(s.size, ' ') && in.number(s.mtime_ns, ' ') && in.number(s.ctime_ns, ' ') &&
         in.number(s.inode, ' ') && in.number(s.device, ' ');
}

std::optional<file_stamp> stamp_at(int dir_fd, const char* name) {
  struct stat st {};
  if (::fstatat(dir_fd, name, &st, 0) != 0) return std::nullopt;
  return stamp_of(st);
}

std::vector<std::optional<file_stamp>> stamps_of(const std::vector<const char*>& paths) {
  std::vector<std::optional<file_stamp>> stamps(paths.size());
  // Each file by its name in its folder, opened once for the run of files in it: the kernel walks one name per
  // file instead of the whole path.
  const auto stamp_range = [&](std::size_t from, std::size_t to) {
    std::string_view folder;
    int folder_fd = -1;
    for (std::size_t i = from; i < to; ++i) {
      const std::string_view path = paths[i];
      const auto slash = path.rfind('/');
      if (slash == std::string_view::npos || slash == 0) {
        stamps[i] = stamp_at(AT_FDCWD, paths[i]);
        continue;
      }
      if (folder_fd < 0 || path.substr(0, slash) != folder) {
        if (folder_fd >= 0) ::close(folder_fd);
        folder = path.substr(0, slash);
        folder_fd = ::open(std::string(folder).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
      }
      stamps[i] = folder_fd >= 0 ? stamp_at(folder_fd, paths[i] + slash + 1) : stamp_at(AT_FDCWD, paths[i]);
    }
    if (folder_fd >= 0) ::close(folder_fd);
  };
  // Starting a thread costs about what a couple of hundred status calls cost: a thousand files already gain from
  // four.
  constexpr std::size_t per_thread = 250;
  const std::size_t threads =
      std::min<std::size_t>({4, std::max(1u, std::thread::hardware_concurrency()), paths.size() / per_thread + 1});
  const std::size_t share = (paths.size() + threads - 1) / threads;
  std::vector<std::thread> helpers;
  for (std::size_t t = 1; t < threads; ++t)
    helpers.emplace_back(stamp_range, std::min(paths.size(), t * share), std::min(paths.size(), (t + 1) * share));
  stamp_range(0, std::min(paths.size(), share));
  for (auto& helper : helpers) helper.join();
  return stamps;
}
}  // namespace lacuret
