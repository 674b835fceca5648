#pragma once
#include <condition_variable>
#include <cstddef>
#include <exception>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace qeb::file {
// Reads many files ahead of their use, on a few threads: reading many small files is bound by system calls,
// not by the disk. Texts are taken in order; at most `window` files are held read but not yet taken.
class read_ahead {
 public:
  read_ahead(std::vector<std::string> paths, std::size_t window, unsigned threads);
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

  std::vector<std::string> paths_;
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
