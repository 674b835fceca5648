/*
 * Builds and runs the ssh and scp command lines that reach a build node. Procedures are serialised
 * to text, the ssh configuration is written, the words are assembled and run_ssh() starts the
 * program, feeds its input and collects its output. Remote commands and procedures share that
 * path, so the choice of proxy, key and port is made in one place. The node's address, port and
 * machine id come from the job's response, which must be filled in first.
 */
#include <boost/asio/io_context.hpp>
#include <boost/process/args.hpp>
#include <boost/process/async.hpp>
#include <boost/process/child.hpp>
#include <boost/process/exe.hpp>
#include <boost/process/io.hpp>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <thread>
#include <utility>

#include "cloud/child_errors.hpp"
#include "cloud/child_input.hpp"
#include "cloud/proxy.hpp"
#include "cloud/seaf_runner.hpp"
#include "console/log.hpp"
#include "distro/distro.hpp"
#include "online/remote_job.hpp"
#include "qeb/file.hpp"
#include "qeb/process_globals.hpp"
#include "qeb/search_path.hpp"
#include "web/url.hpp"

namespace kuzo::cli {
namespace fs = std::filesystem;
namespace bp = boost::process;

namespace {
// Only a sync entry with init data counts. A new command type that holds secrets has to be added
// here, or its text ends up in the debug log.
bool carries_credentials(const remote_procedure::remote_procedure_t& list) {
  for (const auto& item : list)
    if (const auto* sync = std::get_if<remote_procedure::sync_t>(&item.command_); sync && sync->init_with)
      return true;
  return false;
}

// A name that is not found is returned unchanged, which leaves the failure to the launch itself.
std::string program_on_path(const std::string& name) {
  const auto found = qeb::search_path::detail::search_path(name, qeb::search_path::path_directories());
  return found.empty() ? name : found.string();
}

}  // namespace

namespace detail {
// The text to log is passed separately from the words, so a caller can describe its input without
// exposing it.
int run_ssh(const std::vector<std::string>& words, const std::string& shown, const node_streams& streams) {
  lacuret::log::debug() << "Remote command: " << shown << std::endl;
  const std::string program = program_on_path(words.front());
  const std::vector<std::string> arguments(words.begin() + 1, words.end());
  boost::asio::io_context context;
  std::optional<cloud::error_echo> errors;
  if (streams.last_words != nullptr) errors.emplace();
  // The redirections have different types and cannot be picked at run time from one list, so
  // nested generic lambdas pass them on. Input, output and error have two forms each, which makes
  // eight possible launches.
  const auto start = [&](auto&& in) {
    const auto with_errors = [&](auto&&... out) {
      if (errors) return bp::child(bp::exe = program, bp::args = arguments, in, out..., bp::std_err > errors->pipe());
      return bp::child(bp::exe = program, bp::args = arguments, in, out..., bp::std_err > stderr);
    };
    return streams.output ? with_errors(bp::std_out > *streams.output, context) : with_errors(bp::std_out > stdout);
  };
  bp::child child;
  std::optional<cloud::input_feeder> feeder;
  if (streams.input) {
    auto pipe = std::make_shared<bp::pipe>(cloud::private_input_pipe());
    child = start(bp::std_in < *pipe);
    // On its own thread: a text larger than the pipe, or input that keeps coming, must not stop the output from
    // being drained.
    feeder.emplace(pipe, *streams.input + "\n", streams.forward_own_input ? STDIN_FILENO : -1);
  } else {
    // Without text to send, the child gets end of file at once, so ssh cannot swallow what the
    // user types.
    child = start(bp::std_in < bp::null);
  }
  if (errors) errors->start();
  // Must come before wait(): it drains the output into the future, and a child blocked on a full
  // pipe would never exit. Without an output future there is no such work to do here.
  context.run();
  child.wait();
  if (feeder) feeder->child_ended();
  // Read after the child has ended, so that its final error lines are included.
  if (errors) *streams.last_words = errors->child_ended();
  return child.exit_code();
}
}  // namespace detail

fs::path get_kuzo_ssh_config() { return get_ssh_dir() / "config"; }

std::string ssh_config_content() {
  const auto proxy = accounts::get_proxy_adress();
  // An empty proxy variable switches the proxy off, as it does for the service clients.
  if (!proxy || proxy->empty()) return "";
  // A proxy with host "proxy" and port 3128 gives "-H proxy:3128 %h %p"; ssh itself replaces %h
  // and %p with the node's address and port.
  const auto url = zzqt::util::parse_url(*proxy);
  const fs::path program = fs::path(lacuret::distro::target_dir_from_tool("ssh-over-http-proxy")) / "connect";
  return "ProxyCommand " + program.string() + " -H " + url.host + ":" + url.port + " %h %p";
}

// One file per machine, so a host key recorded for one node is not compared with that of a later
// node at the same address.
fs::path remote_job::known_hosts_per_machine() const { return get_ssh_dir() / ("known_hosts-" + response.machine_id); }

bool remote_job::is_a_windows_job() const { return target.rfind("windows", 0) == 0; }

std::string remote_job::remote_kuzo_executable() const {
  // The variable counts as set even when empty. uploaded_program must then have been filled by
  // force_remote_kuzo(), or the command would start with an empty word.
  if (std::getenv(FORCE_REMOTE_KUZO) != nullptr) return uploaded_program;
  return is_a_windows_job() ? "kuzo.exe" : "kuzo";
}

std::vector<std::string> remote_job::remote_kuzo_command_prefix() const {
  std::vector<std::string> words{remote_kuzo_executable()};
  // Either the member or the mere presence of the variable, whatever its value, permits the
  // upgrade.
  if (!upgrade_remote && std::getenv("KUZO_UPGRADE_REMOTE") == nullptr) words.push_back("--dont-upgrade");
  if (lacuret::log::verbosity >= 2) words.push_back("-v");
  return words;
}

// Shared by ssh and scp. The -F option makes them read this file instead of the user's and the
// system's own configuration.
std::vector<std::string> remote_job::connection_options() const {
  return {"-F",
          get_kuzo_ssh_config().string(),
          "-oCheckHostIP=no",
          "-oStrictHostKeyChecking=no",
          "-oUserKnownHostsFile=" + known_hosts_per_machine().string(),
          // An unreachable node fails each attempt in bounded time, and a node refusing the key never makes ssh
          // ask for a password on the user's terminal.
          "-oConnectTimeout=" + std::to_string(ssh_connect_timeout_seconds),
          "-oBatchMode=yes"};
}

std::vector<std::string> remote_job::ssh_words(const fs::path& key) const {
  std::vector<std::string> words{"ssh", "-i", key.string(), "-p", std::to_string(response.port)};
  const auto options = connection_options();
  words.insert(words.end(), options.begin(), options.end());
  // The address has to be the last word: ssh takes what follows it as the remote command, which is
  // what prepared_ssh_command() appends.
  words.push_back(response.address);
  return words;
}

std::vector<std::string> remote_job::scp_words(const fs::path& key, const fs::path& source,
                                               const std::string& destination) const {
  // scp takes the port as -P, where ssh uses -p; in scp the small letter preserves file times.
  std::vector<std::string> words{"scp", "-i", key.string(), "-P", std::to_string(response.port)};
  const auto options = connection_options();
  words.insert(words.end(), options.begin(), options.end());
  words.push_back(source.string());
  words.push_back(response.address + ":" + destination);
  return words;
}

void remote_job::write_ssh_config() const {
  // Rewritten whole through a rename: a concurrent ssh never reads half a file, and ssh refuses one that
  // others may write.
  qeb::file::create_secret_directory(get_ssh_dir().string());
  qeb::file::from_string(get_kuzo_ssh_config().string(), ssh_config_content(), qeb::file::access::secret);
}

std::vector<std::string> remote_job::prepared_ssh_command(const fs::path& key, const std::vector<std::string>& command) {
  // The words name this file through -F, so it has to exist before ssh starts. Callers of
  // scp_words() write it themselves.
  write_ssh_config();
  auto words = ssh_words(key);
  // ssh joins these words with spaces and the remote shell parses the result, so a word with
  // spaces or shell characters must arrive here already quoted.
  words.insert(words.end(), command.begin(), command.end());
  return words;
}

int remote_job::remote_command(const fs::path& key, const std::vector<std::string>& command,
                               std::shared_ptr<std::future<std::string>> output) {
  const auto words = prepared_ssh_command(key, command);
  node_streams streams;
  // A null future sends the remote output straight to this process's standard output.
  streams.output = std::move(output);
  return detail::run_ssh(words, lacuret::file_synchronization::command_text(words), streams);
}

remote_procedure::remote_procedure_data_t remote_job::entry(remote_procedure::command_t command) const {
  return remote_procedure::remote_procedure_data_t{std::move(command), forwarded_env};
}

int remote_job::send_procedures(const remote_procedure::remote_procedure_t& list, node_streams streams) {
  const std::string text = list.to_string();
  auto command = remote_kuzo_command_prefix();
  command.push_back("remote_procedure");
  // The list travels on ssh's standard input: it may hold the user's tokens and vault key, and command lines
  // are readable by every user of the client and of the node.
  command.push_back(remote_procedure::text_on_standard_input);
  const auto words = prepared_ssh_command(private_key_path_for_remote_job(), command);
  // For a list with credentials only the length is logged, for example "812 characters"; other
  // lists are logged in full.
  const std::string shown = carries_credentials(list)
                                ? "<procedure list with credentials, " + std::to_string(text.size()) + " characters>"
                                : text;
  // Replaces input the caller may have put in streams; the other settings, such as forwarding of
  // own input, stay as given.
  streams.input = text;
  return detail::run_ssh(words, lacuret::file_synchronization::command_text(words) + " <<< " + shown, streams);
}

int remote_job::cancel_remote_command(const std::vector<std::string>& args, const std::string& cwd) {
  std::string text;
  // The run to cancel is described by its own serialised list, nested as text inside the cancel
  // procedure. Empty args leave that text empty, as force_remote_kuzo() does when it means
  // whatever runs the program.
  if (!args.empty()) text = remote_procedure::remote_procedure_t(entry(remote_procedure::run_internal_t{cwd, args})).to_string();
  const remote_procedure::remote_procedure_t cancel(
      entry(remote_procedure::cancel_remote_procedure_t{remote_kuzo_executable(), text}));
  return send_procedures(cancel);
}
}  // namespace kuzo::cli
