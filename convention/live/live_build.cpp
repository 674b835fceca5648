#include "convention/live/live_build.hpp"

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/post.hpp>
#include <boost/exception/diagnostic_information.hpp>
#include <ostream>
#include <stdexcept>

#include "console/log.hpp"
#include "console/symbols.hpp"
#include "convention/building/build_by_convention.hpp"
#include "convention/building/build_folder_lock.hpp"
#include "convention/base/cmake_text.hpp"
#include "convention/live/live_change_filter.hpp"
#include "qeb/scope_exit.hpp"
#include "qeb/user_trouble.hpp"

namespace lacuret {
namespace fs = std::filesystem;

namespace {
// Build and watch failures are reported and survived: the next change tries again. A failed compile has shown the
// compiler's output already, and its one line says the build failed; only a fault of kuzo's own gets the
// exception's whole diagnostic.
void report_current_exception() {
  if (qeb::report_user_trouble()) return;
  log::error() << boost::current_exception_diagnostic_information(true);
  log::reset_color();
}
}  // namespace

std::unique_ptr<efsw::FileWatcher> watch_for_changes(const std::string& directory, efsw::FileWatchListener* listener,
                                                     efsw::WatchID& id) {
  auto watcher = std::make_unique<efsw::FileWatcher>();
  id = watcher->addWatch(directory, listener, true);
  if (id == efsw::Errors::FileRemote) {
    log::info() << quoted_path(directory) << " is on a remote file system: kuzo looks for changes once a second"
                << std::endl;
    watcher = std::make_unique<efsw::FileWatcher>(true);
    id = watcher->addWatch(directory, listener, true);
  }
  if (id < 0)
    throw std::runtime_error("Cannot watch " + quoted_path(directory) +
                             " for changes : " + efsw::Errors::Log::getLastErrorLog());
  return watcher;
}

file_changes_monitor::file_changes_monitor(build_settings settings, std::function<void()> after_build,
                                           boost::asio::io_context& events, std::chrono::milliseconds settle)
    : settings(std::move(settings)),
      after_build(std::move(after_build)),
      events(events),
      project(this->settings.ignore().project_dir().string()),
      rebuilds(events, settle, [this] { rebuild(); }) {}

file_changes_monitor::~file_changes_monitor() {
  // The watcher's thread calls this object: it ends first.
  watcher.reset();
}

void file_changes_monitor::start_monitoring() {
  watcher = watch_for_changes(fs::canonical(settings.project_dir).string(), this, watch_id);
  watcher->followSymlinks(false);
  watcher->allowOutOfScopeLinks(false);
  // Running from the start, the watcher drains the kernel's queue while the first build fills the build tree;
  // changes made meanwhile wait in the event context for the next build.
  watcher->watch();
  try {
    build();
  } catch (...) {
    report_current_exception();
  }
  informational_user_message();
}

void file_changes_monitor::handleFileAction(efsw::WatchID, const std::string& directory, const std::string& file_name,
                                            efsw::Actions::Action, std::string) {
  try {
    if (file_name.empty() || is_own_output(project, directory, file_name)) return;
    boost::asio::post(events, [this, directory, file_name] { changed(directory, file_name); });
  } catch (...) {
    // Nothing may escape into the watcher; a change lost to a failed allocation is the least harm.
  }
}

void file_changes_monitor::changed(const std::string& directory, const std::string& file_name) {
  try {
    const fs::path path = fs::path(directory) / file_name;
    if (!calls_for_rebuild(path, settings.ignore(), local_dependencies, settings.target)) return;
    log::debug() << "Change detected in " << quoted_path(path.lexically_relative(settings.ignore().project_dir()).string())
                 << std::endl;
    rebuilds.change();
  } catch (...) {
    report_current_exception();
  }
}

void file_changes_monitor::build() {
  try {
    // Read again each time: the dependency file may have changed since the last build.
    local_dependencies = local_dependency_directories(settings.ignore().project_dir(), settings.target);
  } catch (...) {
    // An unreadable dependency file fails the build below with the same complaint.
  }
  // Held only while building, so a build from another terminal can run between two rebuilds.
  const auto building = hold_build_folder(settings.project_dir, settings.target, settings.remote_build,
                                          settings.ignore().project_dir().filename().string());
  build_by_convention(settings);
  after_build();
}

void file_changes_monitor::rebuild() {
  try {
    build();
    informational_user_message();
  } catch (...) {
    report_current_exception();
  }
}

void file_changes_monitor::informational_user_message() {
  log::info() << console_symbols::play() << " kuzonet live monitor and builds as you type in : "
              << fs::canonical(settings.project_dir).string() << std::endl;
}

void live_build_by_convention(build_settings settings, std::function<void()> after_build) {
  boost::asio::io_context events;
  auto work = boost::asio::make_work_guard(events);
  file_changes_monitor monitor(settings, after_build, events);
  // A pending settle timer would keep the context running without the work guard: stop it too.
  const auto release = [&work, &events] {
    work.reset();
    events.stop();
  };
  auto guard = qeb::scope_exit::scope_exit_guard::make_shared("live_build_by_convention", release, release);
  monitor.start_monitoring();
  events.run();
  // Waits for an interrupt's cleanup still running on another thread before the context goes away.
  guard->cleanup();
  guard.reset();
}
}  // namespace lacuret
