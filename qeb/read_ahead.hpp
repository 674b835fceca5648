#pragma once
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

namespace qeb::file {
// The largest source file read whole: no real source comes near 1 GiB (the largest generated ones hold tens of
// MiB), while a sparse or runaway file of many GiB would exhaust the memory before a byte of it is looked at.
inline constexpr std::uintmax_t largest_source_file = std::uintmax_t{1} << 30;

// The text of a source file, as `to_string` gives it: every read of a source goes through this bound. One of more
// than `largest` bytes raises qeb::input_error naming it, other failures qeb::machine_error; the non-throwing form
// gives "File too large" (EFBIG) in `condition` for it.
std::string source_text(const std::string& path, std::uintmax_t largest = largest_source_file);
std::string source_text(const std::string& path, std::error_condition& condition,
                        std::uintmax_t largest = largest_source_file);

// Reads many source files ahead of their use, on a few threads: reading many small files is bound by system
// calls, not by the disk. Texts are taken in order; at most `window` files are held read but not yet taken. A
// file larger than `largest` is not read: taking it raises qeb::input_error naming it.
class read_ahead {
 public:
  read_ahead(std::vector<std::string> paths, std::size_t window, unsigned threads,
             std::uintmax_t largest = largest_source_file);
  ~read_ahead();
  read_ahead(const read_ahead&) = delete;
  read_ahead& operator=(const read_ahead&) = delete;

  // The text of paths[index] as `to_string` gives it, or the exception it raised; taken in order, from 0.
  std::string take(std::size_t index);

 private:
  struct slot {
    bool ready = false;
    std::string text;
    std::exception_ptr error;
  };
  void work();
  void stop();
  std::string text_of(const std::string& path) const;

  std::vector<std::string> paths_;
  std::uintmax_t largest_;
  std::vector<slot> slots_;
  std::size_t window_;
  std::size_t next_ = 0;   // the next path a reader picks
  std::size_t taken_ = 0;  // the paths taken so far
  bool stopping_ = false;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::thread> readers_;
};
}  // namespace qeb::file
