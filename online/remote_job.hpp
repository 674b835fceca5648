#pragma once
#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <future>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "cloud/build_runner.hpp"
#include "cloud/remote_procedure.hpp"
#include "cloud/sync_config.hpp"
#include "online/authentication_agent.hpp"
#include "online/ssh_keys.hpp"

namespace kuzo::cli {
// Seconds an ssh or scp call may take to reach the node before it fails.
inline constexpr int ssh_connect_timeout_seconds = 15;
// The status of ssh when ssh itself failed (no connection, refused key); any other status is the node command's.
inline constexpr int ssh_failure_status = 255;

// The variable naming a program file, or a source tree to build one from, that replaces the node's program.
inline constexpr char FORCE_REMOTE_KUZO[] = "FORCE_REMOTE_KUZO";

// How a node command meets this program's streams.
struct node_streams {
  // Standard input: nothing to read, or this text, followed by what this program reads on its own standard input
  // when forward_own_input (only the command the user asked for takes it: another would swallow it).
  std::optional<std::string> input;
  bool forward_own_input = false;
  // Standard output: this program's, or collected into output.
  std::shared_ptr<std::future<std::string>> output;
  // Standard error: this program's; when given, the last line written there that is not blank is stored here.
  std::string* last_words = nullptr;
};

// One remote build or remote run: obtains a build node, keeps it reserved and drives this program on it over
// ssh. A local of the dispatcher; it owns the keep-alive thread.
class remote_job {
 public:
  // `live` is not used: the caller sets the member after construction. Lists the environments directory
  // (its error passes on); contacts nothing and starts no thread.
  remote_job(authentication_agent& agent, const std::string& target, std::filesystem::path project, bool sync_build,
             bool upgrade_remote, unsigned long job_size, bool live);
  ~remote_job();
  remote_job(const remote_job&) = delete;
  remote_job& operator=(const remote_job&) = delete;

  // Runs args on the node and returns the node command's exit status.
  int run(const std::vector<std::string>& args);
  // The variables among names that exist now, with their values.
  static std::map<std::string, std::string> env_variables_to_forward(const std::vector<std::string>& names);

  // Key pair of the job's environment, read from the ssh directory or made there once.
  std::filesystem::path private_key_path_for_remote_job() const;
  std::filesystem::path public_key_path_for_remote_job() const;
  ssh_key_pair keys_for_remote_job();

  // Keep-alive every keepalive_interval seconds after the previous call; restarting replaces the thread.
  void start_alive_keeper();
  // Once it returns no keep-alive call runs or will run; a call in flight is waited for (it times out).
  void stop_alive_keeper();
  void on_keepalive(const boost::system::error_code& error);

  // Commands on the node.
  // Runs command (argument words for the node's shell) over ssh, with nothing to read; ssh's exit status. With
  // output, the node's standard output is collected into it instead of shown.
  int remote_command(const std::filesystem::path& key, const std::vector<std::string>& command,
                     std::shared_ptr<std::future<std::string>> output);
  // Sends a procedure list as the first line of ssh's standard input; the streams say what follows it and where
  // the node's output goes.
  int send_procedures(const remote_procedure::remote_procedure_t& list, node_streams streams = {});
  remote_procedure::remote_procedure_data_t entry(remote_procedure::command_t command) const;
  bool is_a_windows_job() const;
  std::string remote_kuzo_executable() const;
  std::vector<std::string> remote_kuzo_command_prefix() const;
  std::filesystem::path known_hosts_per_machine() const;
  // Asks the node to stop the remote procedures running args in cwd (every one of the program for no args).
  int cancel_remote_command(const std::vector<std::string>& args, const std::string& cwd);
  // The ssh words before the node command: key, port, connection options, destination.
  std::vector<std::string> ssh_words(const std::filesystem::path& key) const;
  // The scp command copying source to destination on the node, with the same options as ssh.
  std::vector<std::string> scp_words(const std::filesystem::path& key, const std::filesystem::path& source,
                                     const std::string& destination) const;
  // What every ssh and scp call carries: the configuration file, the host-key options, a bounded connection
  // time-out and no password prompt.
  std::vector<std::string> connection_options() const;
  // Writes the ssh configuration file (the proxy line, or nothing).
  void write_ssh_config() const;

  // Makes the node join the project's library, handing it the sign-in state. Tried again while ssh itself fails
  // (the node may still be booting), up to node_join_attempts, unless abandoned is set meanwhile. Raises an
  // input_error naming the node when the join procedure ran and failed, or when every attempt failed.
  void join_node_to_library(const std::string& library_name, const std::string& absolute_project,
                            const std::atomic<bool>& abandoned);

  // Copies the program named by FORCE_REMOTE_KUZO (or built from the source tree it names) to the node.
  void force_remote_kuzo(const std::string& target);

  std::map<std::string, std::string> forwarded_env;
  std::filesystem::path project_dir;
  authentication_agent& agent;
  std::string environment_name;
  std::string target;
  bool sync_build;
  bool upgrade_remote;
  unsigned long job_size;
  build::BuildRunnerResponse response;
  unsigned long keepalive_interval;  // seconds
  std::shared_ptr<std::thread> keepalive_thread;
  boost::asio::io_context keepalive_io;
  boost::asio::steady_timer keepalive_timer;
  std::string uploaded_program;
  bool live = false;
  // Making the node join the library: attempts and the pause between them.
  int node_join_attempts = 50;
  std::chrono::milliseconds node_join_pause{2000};

 private:
  void arm_keepalive();
  // The node's path of the project, asked of the node.
  std::string localized_project_dir();
  // Writes a marker through the node and synchronises until it has come back.
  void sync_back(const lacuret::file_synchronization::sync_config& cfg, const std::string& dir,
                 const std::string& absolute_project);
  // Writes the ssh configuration file, then gives the whole ssh command line.
  std::vector<std::string> prepared_ssh_command(const std::filesystem::path& key,
                                                const std::vector<std::string>& command);
  // Set while stopping, so that a keep-alive that wakes up in between sends nothing.
  std::atomic<bool> keepalive_stopping_{false};
};

namespace detail {
// Starts words (the program looked up on PATH) with the streams given, after the debug line "Remote command: " +
// shown; the exit status, the signal number for a signalled child.
int run_ssh(const std::vector<std::string>& words, const std::string& shown, const node_streams& streams);
}  // namespace detail

// <project>/build/remote/<target>/.synchro
std::filesystem::path get_synchro_marker_path(const std::string& project, const std::string& target);

// The ssh client configuration file of every node command: <ssh dir>/config.
std::filesystem::path get_kuzo_ssh_config();
// Its content: one ProxyCommand line through the distribution's proxy program when a proxy is configured,
// else empty.
std::string ssh_config_content();
}  // namespace kuzo::cli
