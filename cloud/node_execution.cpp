/*
 * Runs, on a build node, the procedures a client sent as one encoded list. run_remote_procedures
 * decodes the text and visits the entries one after another, and execute_remote_procedure picks
 * the action by the entry's type. Entries share the process: a working directory or environment
 * variable set by one is still in force for the next. A list that came through standard input is
 * not visible in the command line, so a record is kept for cancel_remote_procedure, which runs in
 * another process and searches /proc.
 */
#include "cloud/node_execution.hpp"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <iostream>
#include <optional>
#include <nlohmann/json.hpp>
#include <sstream>
#include <stdexcept>

#include "cloud/remote_job.hpp"
#include "cloud/running_procedures.hpp"
#include "console/log.hpp"
#include "qeb/env.hpp"
#include "qeb/file.hpp"
#include "qeb/input_error.hpp"
#include "qeb/paths.hpp"
#include "web/base64.hpp"

namespace kuzo::cli {
namespace fs = std::filesystem;

// Paths that already share the node's root come back unchanged. On a node whose root is "/",
// "C:\work\a" becomes "/C:\work\a", then loses its colons and has its backslashes turned, giving
// "/C/work/a". On a Windows node a path without a drive gets the node's root in front and
// backslashes throughout.
std::string os_localized_working_dir(const fs::path& path) {
  const std::string local = lacuret::get_absolute_path_root(lacuret::distro::get_kuzo_dir());
  const std::string root = lacuret::get_absolute_path_root(path);
  std::string text = path.string();
  if (local == root) return text;
  if (lacuret::is_windows_path_root(local) && lacuret::is_windows_path_root(root))
    return text.replace(0, local.size(), local);
  text = local + text;
  if (local == "/") {
    text.erase(std::remove(text.begin(), text.end(), ':'), text.end());
    std::replace(text.begin(), text.end(), '\\', '/');
  } else {
    std::replace(text.begin(), text.end(), '/', '\\');
  }
  return text;
}

namespace remote_procedure {
namespace {
std::string proc_command_line(const fs::path& cmdline_file) {
  std::error_condition failed;
  std::string text = qeb::file::to_string(cmdline_file.string(), failed);
  if (failed) return "";
  while (!text.empty() && text.back() == '\0') text.pop_back();
  // The kernel separates the arguments by null bytes; "a", "b" becomes "a b", the form
  // runs_remote_procedure searches.
  std::replace(text.begin(), text.end(), '\0', ' ');
  return text;
}

pid_t parent_of(pid_t pid) {
  std::error_condition failed;
  const std::string stat = qeb::file::to_string("/proc/" + std::to_string(pid) + "/stat", failed);
  // The process name stands in parentheses and may itself hold blanks or ")", so only the last ")"
  // reliably ends it: "12 (a) b) S 7" gives the parent 7.
  const auto end_of_name = stat.rfind(')');
  if (failed || end_of_name == std::string::npos) return 0;
  // After the name: state, then the parent's id.
  std::istringstream fields(stat.substr(end_of_name + 1));
  std::string state;
  pid_t parent = 0;
  fields >> state >> parent;
  return parent;
}
}  // namespace

namespace detail {
bool runs_remote_procedure(const std::string& command_line, const std::string& program, const std::string& text) {
  auto at = command_line.find(program);
  if (at == std::string::npos) return false;
  at = command_line.find("remote_procedure", at + program.size());
  if (at == std::string::npos) return false;
  // An empty text is found at once, so the test then asks only for the program and the word after
  // it.
  return command_line.find(text, at + std::string("remote_procedure").size()) != std::string::npos;
}

std::vector<pid_t> self_and_ancestors() {
  std::vector<pid_t> chain;
  // parent_of gives 0 above the first process and on a failed read, which ends the walk. The cap
  // bounds it should process ids be reused meanwhile and form a loop.
  for (pid_t pid = ::getpid(); pid > 0 && chain.size() < 4096; pid = parent_of(pid)) chain.push_back(pid);
  return chain;
}

void canonicalize_or_os_localize_path(fs::path& path) {
  std::error_code ec;
  // A Windows path such as "C:\work" has no root directory on Linux either, but normally does not
  // exist there, so it skips canonical, which would throw, and goes on to the remapping.
  if (fs::exists(path, ec) && !path.has_root_directory()) path = fs::canonical(path);
  lacuret::log::debug() << "Canonicalized path: " << path.string() << std::endl;
  const std::string localized = os_localized_working_dir(path);
  if (localized != path.string()) {
    lacuret::log::debug() << "Remapping workdir was required:" << std::endl
                          << " - original: " << path.string() << std::endl
                          << " - result: " << localized << std::endl;
    path = localized;
  }
}
}  // namespace detail

int cancel_remote_procedure(const cancel_remote_procedure_t& procedure) {
  // Matched literally: Base64 text holds "+" and paths hold ".", which a pattern would read as operators.
  lacuret::log::debug() << "Cancelling remote_procedure : " << procedure.kuzo_binary << " remote_procedure "
                        << procedure.encoded_remote_procedure << std::endl;
  // The canceller and the shells or services above it may carry the same words in their command
  // lines; signalling them would end the cancellation itself.
  const auto spared = detail::self_and_ancestors();
  // Lists passed as a word are found in the command lines, lists read from standard input in their records.
  const auto recorded = recorded_processes_running(procedure.encoded_remote_procedure);
  bool signalled = false;
  std::error_code ec;
  for (fs::directory_iterator entry("/proc", ec), end; !ec && entry != end; entry.increment(ec)) {
    const std::string name = entry->path().filename().string();
    // Only the all-digit names in /proc are processes.
    if (name.empty() || !std::all_of(name.begin(), name.end(), ::isdigit)) continue;
    const pid_t pid = static_cast<pid_t>(std::stol(name));
    if (std::find(spared.begin(), spared.end(), pid) != spared.end()) continue;
    const std::string command_line = proc_command_line(entry->path() / "cmdline");
    if (command_line.empty()) continue;
    // A recorded id alone is not enough: it may have passed to another process since, so the
    // command line must still show the program running remote_procedure.
    const bool named = detail::runs_remote_procedure(command_line, procedure.kuzo_binary,
                                                     procedure.encoded_remote_procedure) ||
                       (std::find(recorded.begin(), recorded.end(), pid) != recorded.end() &&
                        detail::runs_remote_procedure(command_line, procedure.kuzo_binary, ""));
    // A process that has ended or may not be signalled makes kill fail and does not count; the
    // result is 0 once at least one signal was delivered.
    if (named && ::kill(pid, SIGTERM) == 0) signalled = true;
  }
  return signalled ? 0 : 1;
}

int execute_remote_procedure::operator()(const run_internal_t& procedure) const {
  fs::current_path(procedure.cwd);
  std::vector<std::string> words{program};
  words.insert(words.end(), procedure.args.begin(), procedure.args.end());
  std::vector<char*> argv;
  // Pointers are taken only after words is complete, since growing the vector could move the
  // strings. The closing null is not counted: two arguments give a count of 3.
  for (auto& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  return dispatcher(static_cast<int>(words.size()), argv.data());
}

int execute_remote_procedure::operator()(const localizedir_t& procedure) const {
  std::cout << "\n";
  const std::string localized = os_localized_working_dir(procedure.working_dir);
  // The path is encoded as a JSON string, quotes included, so a reader must undo Base64 first and
  // JSON second.
  std::cout << zzqt::util::encode64(nlohmann::json(localized).dump()) << "\n" << std::flush;
  return 0;
}

int execute_remote_procedure::operator()(const create_synchro_marker_t& procedure) const {
  // The target names one directory of the project's remote build tree, nothing above or below it.
  if (procedure.target.find('/') != std::string::npos || procedure.target.find("..") != std::string::npos)
    throw std::runtime_error("Invalid build target for the synchronisation marker: " + procedure.target);
  qeb::file::from_string(get_synchro_marker_path(procedure.proj_dir, procedure.target).string(), procedure.content);
  return 0;
}

std::string read_procedure_text(int fd, std::size_t longest) {
  const auto too_long = [longest] {
    return qeb::input_error("The remote procedure list on the standard input is longer than " +
                            std::to_string(longest) + " bytes: it was not read.");
  };
  // One byte at a time: whatever follows the line is the standard input of the procedures themselves.
  std::string text;
  char c = 0;
  for (;;) {
    const ssize_t got = ::read(fd, &c, 1);
    if (got < 0 && errno == EINTR) continue;
    // The end of the input closes the list just as a newline does.
    if (got <= 0 || c == '\n') break;
    text += c;
    if (text.size() > longest + 1) throw too_long();  // room for a carriage return before the line end
  }
  if (!text.empty() && text.back() == '\r') text.pop_back();
  if (text.empty()) throw qeb::input_error("No remote procedure list was given on the standard input");
  // With a limit of 3, "abc\r\n" passes since the carriage return is gone by now, "abcd\n" leaves
  // the loop and fails here, and "abcde" already fails in the loop.
  if (text.size() > longest) throw too_long();
  return text;
}

int run_remote_procedures(const std::string& text, const std::string& program, const dispatcher_t& dispatcher,
                          bool text_from_standard_input) {
  const remote_procedure_t list(text);
  // Declared outside the block so that the record lasts until the function returns or throws,
  // covering every entry.
  std::optional<running_record> record;
  if (text_from_standard_input) {
    const bool credentials = std::any_of(list.begin(), list.end(), [](const remote_procedure_data_t& item) {
      const auto* join = std::get_if<sync_t>(&item.command_);
      return join != nullptr && join->init_with.has_value();
    });
    // A list with joining credentials is recorded without its text, which keeps them out of the
    // record.
    record.emplace(credentials ? "" : text);
  }
  const execute_remote_procedure execute{program, dispatcher};
  for (const auto& item : list) {
    for (const auto& [name, value] : item.env) lacuret::set_env(name, value);
    const int result = std::visit(execute, item.command_);
    // Later entries build on earlier ones: results 0, 3 end the run with 3, and a third entry is
    // never started.
    if (result != 0) {
      lacuret::log::debug() << "A remote procedure returned the code " << result;
      return result;
    }
  }
  return 0;
}
}  // namespace remote_procedure
}  // namespace kuzo::cli
