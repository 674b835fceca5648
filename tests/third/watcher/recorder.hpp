#pragma once
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "third/watcher/file_watcher.hpp"

namespace watcher_test {
struct event_t {
  std::string dir;
  std::string file;
  efsw::Actions::Action action;
  std::string old;
};

using events_t = std::vector<event_t>;

// Records every change reported to it and lets a test wait, bounded, for what it expects.
class recorder : public efsw::FileWatchListener {
 public:
  void handleFileAction(efsw::WatchID, const std::string& dir, const std::string& filename,
                        efsw::Actions::Action action, std::string oldFilename) override {
    std::lock_guard<std::mutex> lock(mutex_);
    events_.push_back({dir, filename, action, std::move(oldFilename)});
    changed_.notify_all();
  }

  // The cap only bounds a failing wait: a busy machine can take seconds to deliver what a quiet one does at once.
  bool wait_for(const std::function<bool(const events_t&)>& done,
                std::chrono::milliseconds cap = std::chrono::seconds(60)) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, cap, [&] { return done(events_); });
  }

  events_t events() {
    std::lock_guard<std::mutex> lock(mutex_);
    return events_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  events_t events_;
};

inline std::size_t count(const events_t& events, efsw::Actions::Action action, const std::string& dir,
                         const std::string& file) {
  std::size_t n = 0;
  for (const auto& e : events) {
    if (e.action == action && e.dir == dir && e.file == file) ++n;
  }
  return n;
}

inline bool has(const events_t& events, efsw::Actions::Action action, const std::string& dir,
                const std::string& file) {
  return count(events, action, dir, file) > 0;
}

// Index of the first matching event, or -1.
inline long index_of(const events_t& events, efsw::Actions::Action action, const std::string& dir,
                     const std::string& file) {
  for (std::size_t i = 0; i < events.size(); ++i) {
    if (events[i].action == action && events[i].dir == dir && events[i].file == file) return static_cast<long>(i);
  }
  return -1;
}

inline bool any_under(const events_t& events, const std::string& prefix) {
  for (const auto& e : events) {
    if (e.dir.rfind(prefix, 0) == 0) return true;
  }
  return false;
}
}  // namespace watcher_test
