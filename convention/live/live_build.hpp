#pragma once
#include <boost/asio/io_context.hpp>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "convention/scan/build_settings.hpp"
#include "convention/live/settled_rebuilds.hpp"
#include "third/watcher/file_watcher.hpp"

namespace lacuret {
// How long the changes of one save or checkout are gathered before their build starts.
inline constexpr std::chrono::milliseconds live_settle_window{50};

// Builds once, then rebuilds the project after every change that its ignore rules let through, until the user
// interrupts the program. `after_build` runs after every successful build.
void live_build_by_convention(build_settings settings, std::function<void()> after_build);

// Watches `directory` and everything below it for `listener`. A remote file system is polled (its kernel
// notification does not report other machines' writes); any other failure is an error naming the directory and
// the watcher's reason, since a live build that never hears of a change would look like one that works.
std::unique_ptr<efsw::FileWatcher> watch_for_changes(const std::string& directory, efsw::FileWatchListener* listener,
                                                     efsw::WatchID& id);

// Listens to the file watcher; the builds run on the thread that runs `events`.
class file_changes_monitor : public efsw::FileWatchListener {
 public:
  file_changes_monitor(build_settings settings, std::function<void()> after_build, boost::asio::io_context& events,
                       std::chrono::milliseconds settle = live_settle_window);
  ~file_changes_monitor() override;
  file_changes_monitor(const file_changes_monitor&) = delete;
  file_changes_monitor& operator=(const file_changes_monitor&) = delete;

  // Watches the project, builds it once and prints the banner.
  void start_monitoring();
  // On the watcher's thread: hands the change over to the event context.
  void handleFileAction(efsw::WatchID id, const std::string& directory, const std::string& file_name,
                        efsw::Actions::Action action, std::string old_file_name) override;
  void informational_user_message();

 private:
  // On the event context's thread.
  void changed(const std::string& directory, const std::string& file_name);
  // One whole build and the after-build call.
  void build();
  // A build on a change: its banner, or its failure reported.
  void rebuild();

  build_settings settings;
  std::function<void()> after_build;
  boost::asio::io_context& events;
  const std::string project;
  std::vector<std::filesystem::path> local_dependencies;
  settled_rebuilds rebuilds;
  std::unique_ptr<efsw::FileWatcher> watcher;
  efsw::WatchID watch_id = -1;
};
}  // namespace lacuret
