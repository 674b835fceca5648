#include <boost/exception/diagnostic_information.hpp>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <istream>
#include <iterator>
#include <mutex>
#include <nlohmann/json.hpp>
#include <thread>

#include "api/accounts/ApiException.hpp"
#include "api/build/ApiException.hpp"
#include "cloud/endpoint.hpp"
#include "cloud/environment_zip.hpp"
#include "cloud/folder_sync.hpp"
#include "cloud/remote_job.hpp"
#include "cloud/seaf_client.hpp"
#include "cloud/seaf_status.hpp"
#include "console/log.hpp"
#include "console/spin_loader.hpp"
#include "console/spinner_symbols.hpp"
#include "console/symbols.hpp"
#include "console/termcolor.hpp"
#include "distro/distro.hpp"
#include "qeb/env.hpp"
#include "qeb/file.hpp"
#include "qeb/input_error.hpp"
#include "qeb/machine_error.hpp"
#include "qeb/scope_exit.hpp"
#include "web/base64.hpp"

namespace kuzo::cli {
namespace fs = std::filesystem;
namespace sync_client = lacuret::file_synchronization;
namespace rp = remote_procedure;
using namespace std::chrono_literals;

namespace {
using guard_factory = qeb::memory::enable_shared_on_construct<qeb::scope_exit::scope_exit_guard>;

// Set-up progress shared by run's three threads; flags are only ever set, through raise.
struct setup_state {
  std::atomic<bool> env_start_complete{false};
  std::atomic<bool> sync_local_lib_complete{false};
  std::atomic<bool> sync_remote_lib_complete{false};
  std::atomic<bool> setup_error{false};

  // Set under the lock, so that a waiter cannot miss the change between its check and its wait.
  void raise(std::atomic<bool>& flag) {
    {
      const std::lock_guard<std::mutex> lock(mutex);
      flag.store(true, std::memory_order_release);
    }
    raised.notify_all();
  }
  // Sleeps for period, or less when a flag raised meanwhile makes done true: the waiters keep their periods
  // but do not hold the job up once the set-up has ended.
  template <class Done>
  void wait(std::chrono::milliseconds period, Done done) {
    std::unique_lock<std::mutex> lock(mutex);
    raised.wait_for(lock, period, done);
  }

 private:
  std::mutex mutex;
  std::condition_variable raised;
};

std::string service_root() {
  std::string root = accounts::get_endpoint();
  root.resize(root.size() - std::strlen("/api/accounts"));
  return root;
}

template <class Exception>
std::string body_of(Exception& error) {
  std::string body;
  if (auto content = error.getContent()) {
    content->clear();
    body.assign(std::istreambuf_iterator<char>(*content), std::istreambuf_iterator<char>());
  }
  return body;
}

// The error lines of a failed set-up step, by kind of error.
void report_setup_failure() {
  try {
    throw;
  } catch (accounts::ApiException& error) {
    lacuret::log::error() << "api error against : " << accounts::get_endpoint() << " - " << error.what() << std::endl
                          << body_of(error) << std::endl;
  } catch (build::ApiException& error) {
    lacuret::log::error() << "api error against : " << build::get_endpoint() << " - " << error.what() << std::endl
                          << body_of(error) << std::endl;
  } catch (...) {
    lacuret::log::error() << boost::current_exception_diagnostic_information(true);
  }
  lacuret::log::reset_color();
}

// Cycles through a frame list, moving on before each use.
struct frame_cursor {
  const std::vector<std::string>& frames;
  size_t position;
  const std::string& next() {
    position = (position + 1) % frames.size();
    return frames[position];
  }
};

// The node's path of the project: the last line of its output, Base64 of a JSON string.
std::string read_localized_dir(std::string output) {
  while (!output.empty() && std::isspace(static_cast<unsigned char>(output.back()))) output.pop_back();
  if (const auto newline = output.rfind('\n'); newline != std::string::npos) output.erase(0, newline + 1);
  // Up to two "=" at its end are dropped, as for any procedure text.
  return nlohmann::json::parse(rp::detail::decode_text(output)).get<std::string>();
}

// The message of the error being handled; empty for one that carries none.
std::string message_of_current_error() {
  try {
    throw;
  } catch (const std::exception& error) {
    return error.what();
  } catch (...) {
    return "";
  }
}

std::string node_name(const build::BuildRunnerResponse& node) {
  return node.address + ":" + std::to_string(node.port);
}

// The error of a node whose join procedure ran and failed; what the procedure printed was shown as it came.
std::string node_join_failure(const build::BuildRunnerResponse& node, int status) {
  return "The build node " + node_name(node) + " could not join the project's library: its procedure ended with the "
         "status " + std::to_string(status) + ".";
}

// The error of a node that no attempt reached.
std::string node_unreachable(const build::BuildRunnerResponse& node, int attempts, const std::string& last_words) {
  std::string text = "The build node " + node_name(node) + " could not be reached: " + std::to_string(attempts) +
                     (attempts == 1 ? " attempt" : " attempts") + " to make it join the project's library failed";
  return text + (last_words.empty() ? "." : "; the last one ended with: " + last_words);
}

// The one-line set-up progress; at -v the flags and the library status afterwards.
void show_setup_progress(setup_state& state, const build::BuildRunnerRequest& request,
                         const sync_client::sync_config& cfg) {
  namespace symbols = lacuret::console_symbols;
  namespace frames = cli_widgets::spinner_symbols;
  const bool verbose = lacuret::log::verbosity >= 2;
  const auto& list = symbols::use_utf8_symbols ? frames::symbols_clocks : frames::symbols_angles;
  frame_cursor first{list, list.size() >= 3 ? 2u : 0u};
  frame_cursor second{list, 0};
  const std::string done = symbols::use_utf8_symbols ? "\u2714" : "\u2713";
  const std::string waiting = symbols::use_utf8_symbols ? "\u23F8" : "||";
  std::ostream& sink = verbose ? lacuret::log::nowhere_sink() : std::cout;
  sink << termcolor::reset << termcolor::yellow;
  cli_widgets::spin_loader spinner(sink);
  spinner.launch();
  try {
    if (verbose) std::cout << "Preparing run job: " << std::endl;
    while (!state.setup_error) {
      const bool env = state.env_start_complete, local = state.sync_local_lib_complete,
                 remote = state.sync_remote_lib_complete;
      if (env && local && remote) break;
      const std::string l = local ? done : first.next();
      const std::string r = !env ? waiting : remote ? done : first.next();
      const std::string e = env ? done : second.next();
      sink << termcolor::reset << termcolor::yellow << " [synching files: local " << l << " remote " << r
           << "] [creating remote env: " << e << "]" << std::flush;
      state.wait(500ms, [&] {
        return state.setup_error || (state.env_start_complete && state.sync_local_lib_complete &&
                                     state.sync_remote_lib_complete);
      });
    }
    if (verbose) {
      const auto status = sync_client::get_status(cfg);
      std::cout << " - sync_local_lib_complete: " << state.sync_local_lib_complete << std::endl
                << " - sync_remote_lib_complete: " << state.sync_remote_lib_complete << std::endl
                << " - env_start_complete: " << state.env_start_complete << std::endl
                << " - sync status: " << status.status << " - " << status.progress << std::endl;
    }
  } catch (...) {
    state.raise(state.setup_error);
    lacuret::log::error() << boost::current_exception_diagnostic_information(true);
  }
  if (state.setup_error) {
    spinner.stop("kuzonet remote env error", true);
  } else {
    spinner.stop(std::string(symbols::line_prefix()) + done + " kuzonet remote env : " + request.environment_name +
                     ", hash : " + request.environment_zip_hash + " ready.",
                 false);
  }
  lacuret::log::reset_color();
}
}  // namespace

int remote_job::run(const std::vector<std::string>& args) {
  if (std::getenv("KUZO_ENDPOINT") == nullptr) lacuret::set_env("KUZO_ENDPOINT", service_root());
  forwarded_env = env_variables_to_forward({"KUZO_ENDPOINT"});
  lacuret::log::info() << "Synching the project folder with the kuzonet cloud" << std::endl;
  const sync_client::sync_config cfg = sync_client::create_sync_config(project_dir, "");
  const auto job_guard = guard_factory::make_shared(
      "remote_job",
      [cfg] {
        if (sync_client::stop_client(cfg) != 0) sync_client::kill_seafile(cfg);
      },
      [cfg] { sync_client::kill_seafile(cfg); });
  sync_client::start_folder_sync(cfg);
  const auto zip = prepare_environment_description_zip(
      fs::path(lacuret::distro::target_dir_from_tool("environments")) / (environment_name + ".pkr.js"), target);
  const auto keys = keys_for_remote_job();
  std::error_code ec;
  if (!fs::exists(get_kuzo_ssh_config(), ec) || ec) {
    qeb::file::create_secret_directory(get_ssh_dir().string());
    qeb::file::from_string(get_kuzo_ssh_config().string(), "", qeb::file::access::secret);
  }
  const build::BuildRunnerRequest request{keys.public_key, environment_name, zip.hash, zip.base64_zip,
                                          std::to_string(job_size)};
  const std::string absolute_project = fs::absolute(project_dir).string();

  try {
    lacuret::log::debug() << "Setting up kuzonet remote machines with env : " << environment_name
                          << ", image hash: " << zip.hash << std::endl;
    setup_state state;
    std::thread node_start([&] {
      try {
        response = agent.builder->build_env_start(request);
        build::check_build_node(response);
        lacuret::log::debug() << "Machine " << response.machine_id << " deployed successfully " << std::endl;
        start_alive_keeper();
        if (std::getenv(FORCE_REMOTE_KUZO) != nullptr) force_remote_kuzo(target);
        state.raise(state.env_start_complete);
      } catch (...) {
        state.raise(state.setup_error);
        report_setup_failure();
      }
    });
    std::thread local_sync([&] {
      try {
        sync_client::start_folder_sync_and_wait_until_complete(project_dir, "");
        lacuret::log::debug() << "Sync seems to be done, waiting for env deploy to finish" << std::endl;
        state.raise(state.sync_local_lib_complete);
        while (!state.env_start_complete.load(std::memory_order_acquire)) {
          if (state.setup_error) return;
          state.wait(100ms, [&] { return state.env_start_complete || state.setup_error; });
        }
        join_node_to_library(cfg.library_name, absolute_project, state.setup_error);
        if (!state.setup_error) state.raise(state.sync_remote_lib_complete);
      } catch (const qeb::input_error& error) {
        state.raise(state.setup_error);
        lacuret::log::error() << error.what() << std::endl;
        lacuret::log::reset_color();
      } catch (...) {
        state.raise(state.setup_error);
        lacuret::log::error() << boost::current_exception_diagnostic_information(true);
        lacuret::log::reset_color();
      }
    });
    std::thread progress([&] { show_setup_progress(state, request, cfg); });
    node_start.join();
    local_sync.join();
    progress.join();

    // What failed has been told above; this line ends the command without a crash report.
    if (state.setup_error) throw qeb::input_error("Failure during the setup of your remote job. Exiting.");

    const std::string dir = localized_project_dir();
    int status = 0;
    // The command the user asked for reads what the user gives kuzo; the set-up's node commands read nothing.
    node_streams own_input;
    own_input.forward_own_input = true;
    if (!live) {
      status = send_procedures(rp::remote_procedure_t(entry(rp::run_internal_t{dir, args})), own_input);
    } else {
      rp::remote_procedure_t session;
      session.push_back(entry(rp::sync_for_livebuild_start_t{cfg.library_name, absolute_project}));
      session.push_back(entry(rp::run_internal_t{dir, args}));
      const std::string text = session.to_string();
      auto stop_session = guard_factory::make_shared(
          "remote_sync_and_command_stop",
          [this, cfg, absolute_project, text] {
            send_procedures(rp::remote_procedure_t(entry(rp::sync_for_livebuild_stop_t{cfg.library_name, absolute_project})));
            send_procedures(rp::remote_procedure_t(entry(rp::cancel_remote_procedure_t{remote_kuzo_executable(), text})));
          },
          [] {});
      status = send_procedures(session, own_input);
      // Cleaned up while still registered: an interrupt ending the process meanwhile waits for the cancel to
      // be sent. A guard being destroyed is no longer seen by the interrupt, which would end the process
      // halfway and leave the node building.
      stop_session->cleanup();
      stop_session.reset();
    }
    if (sync_build) sync_back(cfg, dir, absolute_project);
    job_guard->cleanup();  // likewise, so that an interrupt cannot cut the stop of the client short
    return status;
  } catch (build::ApiException& error) {
    lacuret::log::error() << "Api error : " << error.what() << std::endl << body_of(error) << std::endl;
    lacuret::log::reset_color();
    throw;
  } catch (const qeb::input_error&) {
    throw;
  } catch (const qeb::machine_error&) {
    throw;  // the node or the network failed, and the message says how: the one line that ends the command
  } catch (...) {
    lacuret::log::error() << "remote_job error : " << boost::current_exception_diagnostic_information(true);
    lacuret::log::reset_color();
    throw;
  }
}

void remote_job::join_node_to_library(const std::string& library_name, const std::string& absolute_project,
                                      const std::atomic<bool>& abandoned) {
  std::string last_words;
  int attempts = 0;
  for (; attempts < node_join_attempts && !abandoned; ++attempts) {
    if (attempts > 0) std::this_thread::sleep_for(node_join_pause);
    std::string said;
    int status = 0;
    try {
      const rp::sync_t join{agent.get_serialized_sync_init_data(), library_name, absolute_project, false};
      node_streams streams;
      streams.last_words = &said;
      status = send_procedures(rp::remote_procedure_t(entry(join)), streams);
    } catch (...) {
      // Attempts are shown at -v only: the one line that ends the set-up names the last one's cause.
      last_words = message_of_current_error();
      lacuret::log::debug() << "Waiting for node to be reachable" << std::endl
                            << boost::current_exception_diagnostic_information(true);
      continue;
    }
    if (status == 0) return;
    // Only ssh's own failure is worth another attempt; a join procedure that ran and failed fails the same way
    // every time.
    if (status != ssh_failure_status) throw qeb::input_error(node_join_failure(response, status));
    last_words = said;
    lacuret::log::debug() << "Waiting for node to be reachable: the node answered with the status " << status
                          << std::endl;
  }
  // Given up because another part of the set-up failed, which says so itself.
  if (abandoned) return;
  throw qeb::input_error(node_unreachable(response, attempts, last_words));
}

std::string remote_job::localized_project_dir() {
  auto output = std::make_shared<std::future<std::string>>();
  node_streams streams;
  streams.output = output;
  const int status = send_procedures(rp::remote_procedure_t(entry(rp::localizedir_t{project_dir.string()})), streams);
  if (status != 0)
    throw qeb::machine_error("Impossible to localize the working directory " + project_dir.string() +
                             " on the remote build: the node answered with the status " + std::to_string(status));
  return read_localized_dir(output->get());
}

void remote_job::sync_back(const sync_client::sync_config& cfg, const std::string& dir,
                           const std::string& absolute_project) {
  lacuret::log::info() << "Syncing any changes" << std::endl;
  const std::string marker = std::to_string(std::chrono::steady_clock::now().time_since_epoch().count());
  for (int attempt = 0; attempt < 5; ++attempt) {
    if (send_procedures(rp::remote_procedure_t(entry(rp::create_synchro_marker_t{dir, target, marker}))) == 0) break;
    std::this_thread::sleep_for(500ms);
  }
  const rp::remote_procedure_t node_sync(entry(rp::sync_t{std::nullopt, cfg.library_name, absolute_project, false}));
  send_procedures(node_sync);
  const fs::path marker_path = get_synchro_marker_path(project_dir.string(), target);
  for (int round = 0; round < 15; ++round) {
    sync_client::start_folder_sync_and_log_until_complete(project_dir, "");
    std::error_condition unread;
    if (qeb::file::to_string(marker_path.string(), unread) == marker && !unread) return;
    std::this_thread::sleep_for(500ms);
    send_procedures(node_sync);
  }
  // Giving up silently would look like a complete build tree.
  lacuret::log::error() << "The build tree did not come back from the build node." << std::endl;
  lacuret::log::reset_color();
}

}  // namespace kuzo::cli
