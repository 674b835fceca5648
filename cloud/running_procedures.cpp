/*
 * Keeps one file per process that runs a procedure list, so that another process can find it by
 * the list's text. A running_record writes the file when constructed and hands its removal to a
 * scope guard. recorded_processes_running scans the directory and trusts a file only while its
 * first line equals the start time that /proc gives for that id now.
 */
#include "cloud/running_procedures.hpp"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <sstream>

#include "qeb/file.hpp"
#include "qeb/paths.hpp"
#include "qeb/scope_exit.hpp"

namespace kuzo::cli::remote_procedure {
namespace fs = std::filesystem;

fs::path running_records_dir() { return lacuret::distro::get_kuzo_dir() / ".remote_procedures"; }

namespace detail {
std::string start_time_of(pid_t pid) {
  std::error_condition gone;
  const std::string stat = qeb::file::to_string("/proc/" + std::to_string(pid) + "/stat", gone);
  // The name may itself hold spaces and parentheses, so fields are counted from the last ")".
  const auto end_of_name = stat.rfind(')');
  if (gone || end_of_name == std::string::npos) return "";
  // After the name: the state is the first field, the start time the twentieth.
  std::istringstream fields(stat.substr(end_of_name + 1));
  std::string field;
  // Text with fewer than twenty fields leaves the stream failed, which gives "" below.
  for (int i = 0; i < 20 && fields >> field; ++i) {
  }
  return fields ? field : "";
}
}  // namespace detail

running_record::running_record(const std::string& text) {
  const fs::path dir = running_records_dir();
  const fs::path file = dir / std::to_string(::getpid());
  qeb::file::create_secret_directory(dir.string());
  qeb::file::from_string(file.string(), detail::start_time_of(::getpid()) + "\n" + text, qeb::file::access::secret);
  const auto remove = [file] {
    std::error_code ignored;
    fs::remove(file, ignored);
  };
  removal_ = qeb::scope_exit::scope_exit_guard::make_shared("remote_procedure_record", remove, remove);
}

running_record::~running_record() = default;

std::vector<pid_t> recorded_processes_running(const std::string& text) {
  std::vector<pid_t> found;
  std::error_code ec;
  for (fs::directory_iterator entry(running_records_dir(), ec), end; !ec && entry != end; entry.increment(ec)) {
    const std::string name = entry->path().filename().string();
    // At most nine digits keep the number within pid_t, and stol below cannot throw.
    if (name.empty() || name.size() > 9 || !std::all_of(name.begin(), name.end(), ::isdigit)) continue;
    std::error_condition unreadable;
    const std::string record = qeb::file::to_string(entry->path().string(), unreadable);
    const auto line_end = record.find('\n');
    if (unreadable || line_end == std::string::npos) continue;
    const pid_t pid = static_cast<pid_t>(std::stol(name));
    const std::string started = detail::start_time_of(pid);
    if (started.empty() || started != record.substr(0, line_end)) {
      std::error_code ignored;
      fs::remove(entry->path(), ignored);  // its process ended without removing it
      continue;
    }
    // The search begins after the first line, so the digits of the start time cannot match; an
    // empty text matches at once.
    if (record.find(text, line_end + 1) != std::string::npos) found.push_back(pid);
  }
  return found;
}
}  // namespace kuzo::cli::remote_procedure
