#include "qeb/read_ahead.hpp"

#include <algorithm>
#include <filesystem>
#include <stdexcept>
#include <utility>

#include "qeb/file.hpp"
#include "qeb/input_error.hpp"
#include "qeb/machine_error.hpp"

namespace qeb::file {
read_ahead::read_ahead(std::vector<std::string> paths, std::size_t window, unsigned threads, std::uintmax_t largest)
    : paths_(std::move(paths)), largest_(largest), slots_(paths_.size()), window_(std::max<std::size_t>(window, 1)) {
  const auto count = std::min<std::size_t>(threads, paths_.size());
  try {
    for (std::size_t i = 0; i < count; ++i) readers_.emplace_back([this] { work(); });
  } catch (...) {
    stop();
    throw;
  }
}

read_ahead::~read_ahead() { stop(); }

void read_ahead::stop() {
  {
    const std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  for (auto& reader : readers_)
    if (reader.joinable()) reader.join();
}

namespace {
std::string size_text(std::uintmax_t bytes) {
  if (bytes >= (1u << 30) && bytes % (1u << 30) == 0) return std::to_string(bytes >> 30) + " GiB";
  if (bytes >= (1u << 20) && bytes % (1u << 20) == 0) return std::to_string(bytes >> 20) + " MiB";
  return std::to_string(bytes) + " bytes";
}
}  // namespace

std::string read_ahead::text_of(const std::string& path) const { return source_text(path, largest_); }

std::string source_text(const std::string& path, std::error_condition& condition, std::uintmax_t largest) {
  return to_string(path, condition, links::followed, largest);
}

std::string source_text(const std::string& path, std::uintmax_t largest) {
  std::error_condition condition;
  std::string text = source_text(path, condition, largest);
  if (condition == std::errc::file_too_large) {
    std::error_code unknown;
    const std::uintmax_t size = std::filesystem::file_size(path, unknown);
    throw input_error("The source file \"" + path + "\" holds " + (unknown ? "" : std::to_string(size) + " bytes, ") +
                      "more than " + size_text(largest) + ": too large to be read as a source.");
  }
  if (condition) throw machine_error("Reading File " + path + " error " + condition.message());
  return text;
}

void read_ahead::work() {
  for (;;) {
    std::size_t index = 0;
    {
      std::unique_lock lock(mutex_);
      changed_.wait(lock, [this] { return stopping_ || next_ >= paths_.size() || next_ < taken_ + window_; });
      if (stopping_ || next_ >= paths_.size()) return;
      index = next_++;
    }
    slot read;
    try {
      read.text = text_of(paths_[index]);
    } catch (...) {
      read.error = std::current_exception();
    }
    {
      const std::lock_guard lock(mutex_);
      read.ready = true;
      slots_[index] = std::move(read);
    }
    changed_.notify_all();
  }
}

std::string read_ahead::take(std::size_t index) {
  if (index >= slots_.size()) throw std::out_of_range("read_ahead::take");
  slot taken;
  {
    std::unique_lock lock(mutex_);
    if (readers_.empty()) {
      // Nothing to read ahead with: read in place.
      lock.unlock();
      return text_of(paths_[index]);
    }
    changed_.wait(lock, [&] { return slots_[index].ready; });
    taken = std::move(slots_[index]);
    slots_[index] = slot{true, {}, nullptr};
    taken_ = std::max(taken_, index + 1);
  }
  changed_.notify_all();
  if (taken.error) std::rethrow_exception(taken.error);
  return std::move(taken.text);
}
}  // namespace qeb::file
