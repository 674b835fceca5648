#include "qeb/child_processes.hpp"

#include <dirent.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <sys/types.h>
#include <thread>
#include <vector>

namespace qeb::child_processes {
namespace {
constexpr auto poll_interval = std::chrono::milliseconds(20);
constexpr int kill_rounds = 50;

struct process_t {
  pid_t parent = 0;
  pid_t session = 0;
  bool alive = false;  // neither a zombie nor being reaped
};

// One line of /proc/<pid>/stat: "pid (comm) state ppid pgrp session ...", where comm may hold anything.
bool read_process(pid_t pid, process_t& process) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  const std::string line((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const auto name_end = line.rfind(')');
  if (name_end == std::string::npos || name_end + 2 >= line.size()) return false;
  const char state = line[name_end + 2];
  char* cursor = nullptr;
  process.parent = static_cast<pid_t>(std::strtol(line.c_str() + name_end + 3, &cursor, 10));
  std::strtol(cursor, &cursor, 10);  // process group
  process.session = static_cast<pid_t>(std::strtol(cursor, &cursor, 10));
  process.alive = state != 'Z' && state != 'X' && state != 'x';
  return true;
}

std::map<pid_t, process_t> all_processes() {
  std::map<pid_t, process_t> processes;
  DIR* proc = ::opendir("/proc");
  if (proc == nullptr) return processes;
  while (const dirent* entry = ::readdir(proc)) {
    char* end = nullptr;
    const long pid = std::strtol(entry->d_name, &end, 10);
    if (pid <= 0 || *end != '\0') continue;
    process_t process;
    if (read_process(static_cast<pid_t>(pid), process)) processes[static_cast<pid_t>(pid)] = process;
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
  std::set<pid_t> seen{self};
  while (!pending.empty()) {
    const pid_t parent = pending.back();
    pending.pop_back();
    const auto [first, last] = children.equal_range(parent);
    for (auto it = first; it != last; ++it) {
      if (!seen.insert(it->second).second) continue;
      pending.push_back(it->second);
      const process_t& process = processes.at(it->second);
      if (process.alive && process.session == session) found.push_back(it->second);
    }
  }
  return found;
}
}  // namespace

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
