#pragma once
#include <sys/types.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace qeb::scope_exit {
class scope_exit_guard;
}

// A list that arrives on standard input leaves no trace in its process's command line, so the cancel procedure
// finds such processes here: one owner-only file per process in the tool home, named by its id and holding its
// start time and the list's text.
namespace kuzo::cli::remote_procedure {
// <tool home>/.remote_procedures
std::filesystem::path running_records_dir();

// Records this process as running a list for as long as it lives; the record goes at scope end or on an
// interrupt. A list that carries credentials is recorded without its text: only a cancel of every procedure
// finds it then.
class running_record {
 public:
  explicit running_record(const std::string& text);
  running_record(const running_record&) = delete;
  running_record& operator=(const running_record&) = delete;
  ~running_record();

 private:
  std::shared_ptr<qeb::scope_exit::scope_exit_guard> removal_;
};

// The recorded processes, still running, whose list text contains text (every one for an empty text). Records
// of processes that have ended are removed on the way.
std::vector<pid_t> recorded_processes_running(const std::string& text);

namespace detail {
// The start time of a process (clock ticks after boot, from /proc), "" when it is gone: with the id it tells a
// process apart from a later one that got the same id.
std::string start_time_of(pid_t pid);
}  // namespace detail
}  // namespace kuzo::cli::remote_procedure
