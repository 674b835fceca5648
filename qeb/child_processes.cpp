/*
 * Finds the processes below this one in /proc and ends them with signals. Each pass of
 * end_descendants takes a new snapshot, groups it by parent pid, walks down from this process and
 * signals living ones of its session. An orphan stays within that walk when adopt_orphans ran
 * before its parent ended. No list of processes outlives a call.
 */
#include "qeb/child_processes.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <thread>
#include <vector>

namespace qeb::child_processes {
namespace {
constexpr auto poll_interval = std::chrono::milliseconds(20);
// Fifty rounds 20 ms apart: the SIGKILL phase sleeps about a second at most, besides its scans.
constexpr int kill_rounds = 50;

std::optional<process_status> status_of(pid_t pid) {
  const std::string path = "/proc/" + std::to_string(pid) + "/stat";
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  auto status = read_status(fd);
  ::close(fd);
  return status;
}

std::map<pid_t, process_status> all_processes() {
  std::map<pid_t, process_status> processes;
  DIR* proc = ::opendir("/proc");
  if (proc == nullptr) return processes;
  while (const dirent* entry = ::readdir(proc)) {
    char* end = nullptr;
    const long pid = std::strtol(entry->d_name, &end, 10);
    // Names such as "self" give 0, and a number followed by other characters is refused by *end.
    if (pid <= 0 || *end != '\0') continue;
    if (const auto status = status_of(static_cast<pid_t>(pid))) processes[static_cast<pid_t>(pid)] = *status;
  }
  ::closedir(proc);
  return processes;
}

void signal_all(const std::vector<pid_t>& pids, int number) {
  for (const pid_t pid : pids) ::kill(pid, number);
}

std::vector<pid_t> descendants_in_session() {
  const pid_t self = ::getpid();
  const pid_t session = ::getsid(0);
  const auto processes = all_processes();
  std::multimap<pid_t, pid_t> children;
  for (const auto& [pid, process] : processes) children.emplace(process.parent, pid);

  std::vector<pid_t> found;
  std::vector<pid_t> pending{self};
  // The entries are read one after another, so a pid reused meanwhile could close a circle of
  // parents; walking each pid once makes the loop end.
  std::set<pid_t> seen{self};
  while (!pending.empty()) {
    const pid_t parent = pending.back();
    pending.pop_back();
    const auto [first, last] = children.equal_range(parent);
    for (auto it = first; it != last; ++it) {
      if (!seen.insert(it->second).second) continue;
      // Followed whatever its session or state: a process may leave the session after forking a
      // child that stays in it.
      pending.push_back(it->second);
      const process_status& process = processes.at(it->second);
      if (process.alive && process.session == session) found.push_back(it->second);
    }
  }
  return found;
}
}  // namespace

// One line: "pid (comm) state ppid pgrp session ...", where comm may hold anything.
std::optional<process_status> read_status(int stat_fd) {
  // The line is short (a name of at most 16 bytes and some numbers); a stream would throw on a refused read.
  std::array<char, 4096> buffer{};
  std::size_t filled = 0;
  // The last byte stays zero, so strtol stops inside the buffer even when the reads fill it.
  while (filled < buffer.size() - 1) {
    const ssize_t n = ::read(stat_fd, buffer.data() + filled, buffer.size() - 1 - filled);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::nullopt;
    if (n == 0) break;
    filled += static_cast<std::size_t>(n);
  }
  const std::string_view line(buffer.data(), filled);
  // The last ')' ends the name even if the name holds one: in "7 (a) b) S 3 7 5" it is at 7, the
  // state at 9, and the numbers from 10 on give parent 3, group 7, session 5.
  const auto name_end = line.rfind(')');
  if (name_end == std::string_view::npos || name_end + 2 >= line.size()) return std::nullopt;
  const char state = line[name_end + 2];
  process_status status;
  char* cursor = nullptr;
  status.parent = static_cast<pid_t>(std::strtol(buffer.data() + name_end + 3, &cursor, 10));
  std::strtol(cursor, &cursor, 10);  // process group
  status.session = static_cast<pid_t>(std::strtol(cursor, &cursor, 10));
  // No signal ends a zombie: counted as alive, it would keep end_descendants looping up to its
  // bounds.
  status.alive = state != 'Z' && state != 'X' && state != 'x';
  return status;
}

void adopt_orphans() { ::prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0); }

int collect_ended_orphans() {
  int collected = 0;
  // __WNOTHREAD: the children of this thread alone, not those of the whole process.
  while (::waitpid(-1, nullptr, WNOHANG | __WNOTHREAD) > 0) ++collected;
  return collected;
}

void end_descendants(std::chrono::milliseconds grace) {
  std::set<pid_t> asked;
  const auto deadline = std::chrono::steady_clock::now() + grace;
  // Asked again on every pass: children forked meanwhile, or adopted orphans, get the same request.
  while (true) {
    const auto living = descendants_in_session();
    if (living.empty()) return;
    std::vector<pid_t> fresh;
    std::copy_if(living.begin(), living.end(), std::back_inserter(fresh), [&](pid_t p) { return !asked.count(p); });
    signal_all(fresh, SIGTERM);
    asked.insert(fresh.begin(), fresh.end());
    // Tested after signalling, so even a grace of zero sends SIGTERM once before SIGKILL.
    if (std::chrono::steady_clock::now() >= deadline) break;
    std::this_thread::sleep_for(poll_interval);
  }
  for (int round = 0; round < kill_rounds; ++round) {
    const auto living = descendants_in_session();
    if (living.empty()) return;
    signal_all(living, SIGKILL);
    std::this_thread::sleep_for(poll_interval);
  }
}
}  // namespace qeb::child_processes
