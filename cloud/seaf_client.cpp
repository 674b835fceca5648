#include "cloud/seaf_client.hpp"

#include <algorithm>
#include <filesystem>
#include <iostream>
#include <stdexcept>
#include <thread>

#include "console/log.hpp"
#include "qeb/json.hpp"

namespace lacuret::file_synchronization {
namespace {
// The program word of every client command: the constant without its trailing blank.
const std::string client_program(seaf, sizeof seaf - 2);

command_words client(std::initializer_list<std::string> words) {
  command_words command{client_program};
  command.insert(command.end(), words);
  return command;
}

// Escapes what an extended regular expression would read as an operator.
std::string ere_literal(const std::string& text) {
  std::string escaped;
  for (char c : text) {
    if (std::string_view("\\^$.|?*+()[]{}").find(c) != std::string_view::npos) escaped += '\\';
    escaped += c;
  }
  return escaped;
}
}  // namespace

command_words status_command(const sync_config& config) { return client({"status", "-c", config.ccnet_dir}); }

command_words kill_command(const sync_config& config) {
  // The configuration path must end there: a blank or the end of the command line follows it.
  return {"pkill", "-f", "seaf-daemon.*-c " + ere_literal(config.ccnet_dir) + "( |$)"};
}

int init_client(const sync_config& config) {
  if (std::filesystem::exists(std::filesystem::path(config.ccnet_dir) / "seafile.ini")) return 0;
  return run_command_redir_stdout_debug_log(client({"init", "-c", config.ccnet_dir, "-d", config.data_dir}));
}

void start_client(const sync_config& config) {
  init_client(config);
  std::thread([command = client({"start", "-c", config.ccnet_dir})] {
    try {
      run_command_redir_stdout_debug_log(command);
    } catch (const std::exception& e) {
      // Nobody waits for this thread: the daemon checks that follow report the failure.
      log::debug() << "Starting the file sync daemon failed: " << e.what() << std::endl;
    }
  }).detach();
}

int stop_client(const sync_config& config) {
  init_client(config);
  return run_command_redir_stdout_debug_log(client({"stop", "-c", config.ccnet_dir}));
}

bool seaf_daemon_is_running(const sync_config& config) {
  return run_command_redir_stdout_debug_log(status_command(config)) == 0;
}

void disable_verify_certificate(const std::string& library_name) {
  const command_words command = client(
      {"config", "-c", get_ccnet_distro_dir(library_name).string(), "-k", "disable_verify_certificate", "-v", "true"});
  // The client's own streams stay the program's: it may print its warnings.
  std::cout.flush();
  run_command_inheriting_streams(command);
}

bool is_library_listed_locally(const sync_config& config) {
  const auto listed = qeb::json::read_given<std::vector<seaf_json_answer_list>>(
      run_command_return_stdout(client({"list", "-c", config.ccnet_dir, "--json"})),
      "The storage client's list of libraries cannot be read");
  for (const auto& library : listed)
    if (library.name == config.library_name) return true;
  return false;
}

command_words get_seaf_cmdline_connection_params(const kuzo::auth_t& auth) {
  // No "-p": the client then asks for the password, which it is given on its standard input.
  return {"-s", auth.endpoint, "-u", auth.user};
}

namespace {
command_words with_connection(command_words command, const kuzo::auth_t& auth) {
  const command_words connection = get_seaf_cmdline_connection_params(auth);
  command.insert(command.end(), connection.begin(), connection.end());
  return command;
}
}  // namespace

std::string without_password_prompt(const std::string& err, const std::string& user) {
  const std::string prompt = "Enter password for user " + user + " : ";
  std::string kept;
  bool warning_source = false;
  std::size_t at = 0;
  while (at < err.size()) {
    const std::size_t end = std::min(err.find('\n', at), err.size());
    std::string line = err.substr(at, end - at);
    const bool ended = end < err.size();
    at = end + 1;
    // The warning of a client that cannot switch the echo off names the line of its source that asked.
    const bool source_of_warning = warning_source && line.rfind("  ", 0) == 0;
    warning_source = line.find("GetPassWarning: ") != std::string::npos;
    if (warning_source || source_of_warning || line == "Warning: Password input may be echoed.") continue;
    if (line.rfind(prompt, 0) == 0) {
      line.erase(0, prompt.size());
      if (line.empty()) continue;
    }
    kept += line;
    if (ended) kept += '\n';
  }
  return kept;
}

std::string query_remote_library_id(const kuzo::auth_t& auth, const sync_config& config) {
  command_words command = with_connection(client({"list-remote", "-c", config.ccnet_dir}), auth);
  command.push_back("--json");
  const auto listed = run_command_with_secret_input(command, auth.pass);
  // Its errors are the user's to see; the password prompt is not.
  std::cerr << without_password_prompt(listed.err, auth.user) << std::flush;
  const auto libraries = qeb::json::read_given<std::vector<seaf_json_answer_list_remote>>(
      listed.out, "The storage client's list of remote libraries cannot be read");
  for (const auto& library : libraries)
    if (library.name == config.library_name) return library.id;
  return "";
}

std::string create_remote_lib(const kuzo::auth_t& auth, const sync_config& config) {
  const auto created = run_command_with_secret_input(
      with_connection(client({"create", "-n", config.library_name, "-c", config.ccnet_dir}), auth), auth.pass);
  std::string id = created.out;
  // The client prints the id and a line end; a failing client's text is no id.
  id.erase(id.find_last_not_of(" \t\r\n\f\v") + 1);
  if (created.status != 0 || id.empty())
    throw std::runtime_error(
        "Could not create the file synchronization library on the server. Please contact the kuzo support.");
  return id;
}

int cmd_sync(const kuzo::auth_t& auth, const sync_config& config, const std::string& library_id) {
  command_words command = with_connection(client({"sync", "-l", library_id, "-c", config.ccnet_dir}), auth);
  command.insert(command.end(), {"-d", config.project_path});
  return run_command_with_secret_input(command, auth.pass).status;
}

void ensure_local_seaf_lib_created(const kuzo::auth_t& auth, const sync_config& config, const std::string& library_id) {
  std::filesystem::create_directories(config.project_path);
  if (is_library_listed_locally(config)) return;
  // A failed sync never lists the library: waiting for it would never end.
  if (cmd_sync(auth, config, library_id) != 0)
    throw std::runtime_error(
        "File synchronization library could not be created remotely. Please contact the kuzo support.");
}

int kill_seafile(const sync_config& config) {
  const command_words command = kill_command(config);
  log::debug() << "Killing file sync daemon: " << command_text(command) << std::endl;
  return run_command_redir_stdout_debug_log(command);
}
}  // namespace lacuret::file_synchronization
