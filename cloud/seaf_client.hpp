#pragma once
#include <string>
#include <vector>

#include "cloud/seaf_runner.hpp"
#include "cloud/sync_config.hpp"
#include "cloud/vault.hpp"
#include "qeb/fusion_members.hpp"

namespace lacuret::file_synchronization {
// A library on the server, from "list-remote --json".
struct seaf_json_answer_list_remote {
  std::string id;
  std::string name;
};

// A library known to the local client, from "list --json".
struct seaf_json_answer_list {
  std::string id;
  std::string name;
  std::string path;
};

// "init" only while the configuration is incomplete (no "seafile.ini"); 0 when nothing ran.
int init_client(const sync_config& config);
// "init" if needed, then "start" on a detached thread; returns at once.
void start_client(const sync_config& config);
// "init" if needed, then "stop"; its exit status.
int stop_client(const sync_config& config);
// The status command's exit status is 0 only while the library's daemon runs.
bool seaf_daemon_is_running(const sync_config& config);
// Turns off the client's certificate check for that library's configuration; the status is not looked at.
void disable_verify_certificate(const std::string& library_name);
// True when the local client lists a library of that name.
bool is_library_listed_locally(const sync_config& config);
// "-s <endpoint> -u <user>" of a storage credential, as separate words. The commands that take them are given the
// password on their standard input.
command_words get_seaf_cmdline_connection_params(const kuzo::auth_t& auth);
// A client's error output without what it writes while asking for the password of user.
std::string without_password_prompt(const std::string& err, const std::string& user);
// The id of the first server library named like the configured one, or "".
std::string query_remote_library_id(const kuzo::auth_t& auth, const sync_config& config);
// Creates the library on the server and returns its id; raises when the client fails or prints no id.
std::string create_remote_lib(const kuzo::auth_t& auth, const sync_config& config);
// Makes the project directory the library's local copy; the client's exit status.
int cmd_sync(const kuzo::auth_t& auth, const sync_config& config, const std::string& library_id);
// Creates the project directory if needed and, unless the client already lists the library, syncs it there;
// raises when that fails.
void ensure_local_seaf_lib_created(const kuzo::auth_t& auth, const sync_config& config, const std::string& library_id);
// Ends the library's daemon by signal (other libraries' daemons survive); pkill's exit status.
int kill_seafile(const sync_config& config);

// The command lines, exposed for the status reader and for tests.
command_words status_command(const sync_config& config);
command_words kill_command(const sync_config& config);
}  // namespace lacuret::file_synchronization

BOOST_FUSION_ADAPT_STRUCT(lacuret::file_synchronization::seaf_json_answer_list_remote, id, name)
BOOST_FUSION_ADAPT_STRUCT(lacuret::file_synchronization::seaf_json_answer_list, id, name, path)
