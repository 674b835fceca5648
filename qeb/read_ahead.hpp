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
// calls, not by the disk. Texts are taken in order; at most about `window` files are held read but not yet taken.
// A file larger than `largest` is not read: taking it raises qeb::input_error naming it. The files are read in
// runs of a few, each run by one thread: handing each file over on its own cost more than reading it. A run that
// no reader has started when its first text is wanted is read by the taker itself, so that a busy machine that
// leaves the readers no time never keeps the taker waiting. With `seen`, the caller has just seen every path to
// be a regular file: each is opened without looking at it first.
class read_ahead {
 public:
  read_ahead(std::vector<std::string> paths, std::size_t window, unsigned threads,
             std::uintmax_t largest = largest_source_file, bool seen = false);
  ~read_ahead();
  read_ahead(const read_ahead&) = delete;
  read_ahead& operator=(const read_ahead&) = delete;

  // The text of paths[index] as `to_string` gives it, or the exception it raised; taken in order, from 0.
  std::string take(std::size_t index);

 private:
  struct slot {
    std::string text;
    std::exception_ptr error;
  };
  enum class run_state : unsigned char { waiting, reading, read };
  void work();
  void stop();
  void read_run(std::size_t run);
  std::string text_of(const std::string& path) const;

  std::vector<std::string> paths_;
  std::uintmax_t largest_;
  bool seen_;
  std::vector<slot> slots_;
  std::size_t run_size_;
  std::size_t runs_ahead_;         // how many runs past the one being taken may be read
  std::vector<run_state> runs_;
  std::size_t next_ = 0;           // the next run a reader may pick
  std::size_t taking_ = 0;         // the run texts are taken from
  std::size_t known_read_ = SIZE_MAX;  // a run the taker saw read: taken from without the lock
  unsigned readers_waiting_ = 0;
  bool taker_waiting_ = false;
  bool stopping_ = false;
  std::mutex mutex_;
  std::condition_variable room_;  // for the readers: the taker moved on
  std::condition_variable read_;  // for the taker: a run was read
  std::vector<std::thread> readers_;
};
}  // namespace qeb::file
