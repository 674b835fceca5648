/*
 * Reads files on several threads and hands their texts over by index. The paths are cut into runs,
 * and whoever moves a run from waiting to reading under mutex_, a reader in work() or the taker in
 * take(), alone fills its slots without the lock; marking it read hands them to the taker. Readers
 * sleep on room_ when too far ahead of the taker, which sleeps on read_ while a reader finishes
 * the run it wants.
 */
#include "qeb/read_ahead.hpp"

#include <algorithm>
#include <filesystem>
#include <stdexcept>
#include <utility>

#include "qeb/file.hpp"
#include "qeb/input_error.hpp"
#include "qeb/machine_error.hpp"

namespace qeb::file {
read_ahead::read_ahead(std::vector<std::string> paths, std::size_t window, unsigned threads, std::uintmax_t largest,
                       bool seen)
    : paths_(std::move(paths)), largest_(largest), seen_(seen), slots_(paths_.size()) {
  window = std::max<std::size_t>(window, 1);
  // A window of 64 gives runs of 8 files and 8 runs ahead; below 16 a run is a single file, and
  // from 256 up it stays at 32.
  run_size_ = std::clamp<std::size_t>(window / 8, 1, 32);
  runs_ahead_ = std::max<std::size_t>(window / run_size_, 1);
  // Rounded up: 10 files in runs of 4 make 3 runs, the last holding 2.
  runs_.assign((paths_.size() + run_size_ - 1) / run_size_, run_state::waiting);
  const auto count = std::min<std::size_t>(threads, runs_.size());
  try {
    for (std::size_t i = 0; i < count; ++i) readers_.emplace_back([this] { work(); });
  } catch (...) {
    // The destructor does not run when a constructor throws, and destroying a joinable thread ends
    // the program, so the readers already started are joined here.
    stop();
    throw;
  }
}

read_ahead::~read_ahead() { stop(); }

void read_ahead::stop() {
  {
    // Set under the lock, so that a reader between its test and its wait cannot miss the wake-up.
    const std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  room_.notify_all();
  for (auto& reader : readers_)
    if (reader.joinable()) reader.join();
}

namespace {
std::string size_text(std::uintmax_t bytes) {
  // Only exact multiples are shortened: 1536 MiB stays "1536 MiB", and one byte more is given in
  // bytes.
  if (bytes >= (1u << 30) && bytes % (1u << 30) == 0) return std::to_string(bytes >> 30) + " GiB";
  if (bytes >= (1u << 20) && bytes % (1u << 20) == 0) return std::to_string(bytes >> 20) + " MiB";
  return std::to_string(bytes) + " bytes";
}
}  // namespace

std::string read_ahead::text_of(const std::string& path) const {
  if (!seen_) return source_text(path, largest_);
  std::error_condition condition;
  std::string text = seen_file_to_string(path, condition, largest_);
  return condition ? source_text(path, largest_) : text;  // the failure as a first reading names it
}

std::string source_text(const std::string& path, std::error_condition& condition, std::uintmax_t largest) {
  return to_string(path, condition, links::followed, largest);
}

std::string source_text(const std::string& path, std::uintmax_t largest) {
  std::error_condition condition;
  std::string text = source_text(path, condition, largest);
  if (condition == std::errc::file_too_large) {
    std::error_code unknown;
    // Asked only for the message, which leaves the size out if this fails.
    const std::uintmax_t size = std::filesystem::file_size(path, unknown);
    throw input_error("The source file \"" + path + "\" holds " + (unknown ? "" : std::to_string(size) + " bytes, ") +
                      "more than " + size_text(largest) + ": too large to be read as a source.");
  }
  if (condition) throw machine_error("Reading File " + path + " error " + condition.message());
  return text;
}

void read_ahead::read_run(std::size_t run) {
  const std::size_t end = std::min(paths_.size(), (run + 1) * run_size_);
  for (std::size_t i = run * run_size_; i < end; ++i) {
    try {
      slots_[i].text = text_of(paths_[i]);
    } catch (...) {
      // Kept for take() to rethrow in the taker's thread; the other files of the run are still
      // read.
      slots_[i].error = std::current_exception();
    }
  }
}

void read_ahead::work() {
  for (;;) {
    std::size_t run = 0;
    {
      std::unique_lock lock(mutex_);
      for (;;) {
        while (next_ < runs_.size() && runs_[next_] != run_state::waiting) ++next_;
        if (stopping_ || next_ >= runs_.size()) return;
        // With taking_ at 2 and 8 runs ahead, runs up to 9 may start.
        if (next_ < taking_ + runs_ahead_) break;
        ++readers_waiting_;
        room_.wait(lock);
        --readers_waiting_;
      }
      run = next_++;
      runs_[run] = run_state::reading;
    }
    read_run(run);
    bool wake = false;
    {
      const std::lock_guard lock(mutex_);
      runs_[run] = run_state::read;
      // If the taker is not waiting yet, it will find the run read when it tests its condition, so
      // no wake-up is lost.
      wake = taker_waiting_;
    }
    if (wake) read_.notify_one();
  }
}

std::string read_ahead::take(std::size_t index) {
  if (index >= slots_.size()) throw std::out_of_range("read_ahead::take");
  const std::size_t run = index / run_size_;
  // known_read_ is used without the lock, so only one thread at a time may call take().
  if (run != known_read_) {
    std::unique_lock lock(mutex_);
    bool wake_readers = false;
    if (run > taking_) {
      taking_ = run;
      wake_readers = readers_waiting_ > 0;
    }
    if (runs_[run] == run_state::waiting) {
      // Claimed before unlocking, so that no reader picks the same run.
      runs_[run] = run_state::reading;
      lock.unlock();
      if (wake_readers) room_.notify_all();
      read_run(run);
      lock.lock();
      runs_[run] = run_state::read;
    } else {
      if (wake_readers) room_.notify_all();
      taker_waiting_ = true;
      read_.wait(lock, [&] { return runs_[run] == run_state::read; });
      taker_waiting_ = false;
    }
    known_read_ = run;
  }
  slot taken = std::move(slots_[index]);
  // Frees what the slot held; taking the same index again gives an empty text.
  slots_[index] = slot{};
  if (taken.error) std::rethrow_exception(taken.error);
  return std::move(taken.text);
}
}  // namespace qeb::file
