/*
 * Drives the file synchronisation client until a project and its server library agree.
 * start_folder_sync() prepares the credential, daemon and library, and the two waiting functions
 * then poll the client's status through one shared loop. They differ only in what they show: one
 * passes a callback that draws progress, the other an empty one. Set-up problems arrive as
 * exceptions, while a transfer error is returned as -1.
 */
#include "online/folder_sync.hpp"

#include <iostream>
#include <stdexcept>
#include <thread>

#include "cloud/credential_lookup.hpp"
#include "cloud/seaf_client.hpp"
#include "cloud/seaf_status.hpp"
#include "console/log.hpp"
#include "console/spin_loader.hpp"
#include "console/spinner_symbols.hpp"
#include "console/symbols.hpp"
#include "console/termcolor.hpp"
#include "online/sync_interval.hpp"

namespace lacuret::file_synchronization {
namespace detail {
// One instance for the whole process, returned by reference, so a changed value applies to the
// next wait that reads it.
sync_timing& timing() {
  static sync_timing values;
  return values;
}
}  // namespace detail

namespace {
constexpr int daemon_checks = 6;

// A search starting at position 0 can only match there: "error: disk" starts with "error", "no
// error" does not.
bool starts_with(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

void start_daemon_and_wait(const sync_config& config) {
  // A daemon that is already running is used as it is, not started a second time.
  if (seaf_daemon_is_running(config)) return;
  start_client(config);
  auto wait = detail::timing().daemon_backoff_base;
  // With the default base the waits are 250, 500, 1000, 2000, 4000 and 8000 ms, so about 16
  // seconds pass before this gives up.
  for (int check = 0; check < daemon_checks; ++check) {
    if (seaf_daemon_is_running(config)) return;
    std::this_thread::sleep_for(wait);
    wait *= 2;
  }
  throw std::runtime_error("Failed to start the file synchronization daemon. Please contact the kuzo support");
}

// Polls the status until an error or "synchronized"; on_pass sees every pass that did not end in an error.
template <class OnPass>
seaf_status wait_until_complete(const sync_config& config, OnPass on_pass) {
  for (;;) {
    seaf_status status = get_status(config);
    if (starts_with(status.status, "error")) return status;
    std::this_thread::sleep_for(detail::timing().status_poll);
    on_pass(status);
    if (starts_with(status.status, "synchronized")) return status;
  }
}
}  // namespace

void start_folder_sync(const sync_config& config) {
  // Checked before anything is started, so an account without storage data raises without leaving
  // a daemon behind.
  const auto auth = load_storage_auth();
  if (!auth)
    throw std::runtime_error(
        "There are no storage identification data in your kuzo vault. Possibly you didn't subscribe to the kuzo "
        "online storage capabilities.");
  start_daemon_and_wait(config);
  // An empty id means that the server has no such library yet; the id of the new one then serves
  // the steps below.
  std::string id = query_remote_library_id(*auth, config);
  if (id.empty()) id = create_remote_lib(*auth, config);
  disable_verify_certificate(config.library_name);
  set_sync_interval(config, id);
  // A project that is already synchronised keeps its local copy untouched, which makes repeated
  // starts possible.
  if (!is_synchronized(config)) ensure_local_seaf_lib_created(*auth, config, id);
}

int start_folder_sync_and_log_until_complete(const std::filesystem::path& project, const std::string& library_name) {
  const sync_config config = create_sync_config(project, library_name);
  start_folder_sync(config);

  // The spinner is drawn at verbosity 1 only; at other levels its output goes to the sink.
  std::ostream& spinner_stream = log::verbosity == 1 ? std::cout : log::nowhere_sink();
  spinner_stream << termcolor::reset << termcolor::yellow;
  cli_widgets::spin_loader spinner(spinner_stream);
  spinner.launch();
  const auto& frames = console_symbols::use_utf8_symbols ? cli_widgets::spinner_symbols::symbols_clocks
                                                         : cli_widgets::spinner_symbols::symbols_angles;
  size_t frame = 0;
  size_t previous_width = 20;

  const seaf_status last = wait_until_complete(config, [&](const seaf_status& status) {
    std::string text = status.status + " " + status.progress;
    const size_t width = text.size();
    // Spaces wipe the rest of a longer earlier text. After 30 characters, a text of 13 gets 17
    // spaces; the width remembered is 13, not 30, because the padding has already cleared the
    // line.
    if (width < previous_width) text.append(previous_width - width, ' ');
    previous_width = width;
    if (log::verbosity == 1)
      std::cout << " " << frames[frame++ % frames.size()] << " " << text;
    else if (log::verbosity >= 2)
      std::cout << termcolor::reset << termcolor::yellow << "\n";
    std::cout.flush();
  });

  if (starts_with(last.status, "error")) {
    spinner.stop(std::string(console_symbols::line_prefix()) + console_symbols::dot() + " [err] transfer " +
                     config.library_name,
                 true);
    return -1;
  }
  spinner.stop(std::string(console_symbols::line_prefix()) + console_symbols::check_mark() +
                   " [ok] all files transferred. ",
               false);
  return 0;
}

int start_folder_sync_and_wait_until_complete(const std::filesystem::path& project, const std::string& library_name) {
  const sync_config config = create_sync_config(project, library_name);
  start_folder_sync(config);
  const seaf_status last = wait_until_complete(config, [](const seaf_status&) {});
  if (starts_with(last.status, "error")) {
    std::cerr << console_symbols::dot() << " [err] transfer " << config.library_name << std::endl;
    return -1;
  }
  return 0;
}
}  // namespace lacuret::file_synchronization
