#pragma once
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <optional>

namespace qeb::file {
// The time, in nanoseconds since the epoch, that the file system holding `dir` gives a file written now: read from
// a scratch file made there and removed at once. A file server keeps its own clock, so times compared with the
// times of its files must come from it. Nothing when the directory cannot be written.
std::optional<std::int64_t> file_system_now(const std::filesystem::path& dir);

// A time of a file's status in nanoseconds since the epoch.
inline std::int64_t nanoseconds(const struct timespec& t) { return std::int64_t(t.tv_sec) * 1'000'000'000 + t.tv_nsec; }
}  // namespace qeb::file
