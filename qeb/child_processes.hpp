#pragma once
#include <sys/types.h>

#include <chrono>
#include <optional>

namespace qeb::child_processes {
// Makes this process inherit the orphans of its descendants, so that the children of a child that ends
// first (the compilers of a killed build tool) stay within reach.
void adopt_orphans();

// Collects the adopted orphans that have ended, so that none stays a zombie. The kernel hands orphans to the
// process's first thread, which starts no program of its own: only that thread's children are collected, and
// the statuses that other threads wait for stay theirs. Call it from the first thread; returns how many it
// collected.
int collect_ended_orphans();

// Ends the living processes below this one that are still in its session (those that left it, daemons,
// are not ours to end): SIGTERM, then SIGKILL to whatever is still there after grace. Returns once none is
// left, or after a bounded number of SIGKILL rounds.
void end_descendants(std::chrono::milliseconds grace);

// One process as its /proc/<pid>/stat, open on stat_fd, tells it; nothing once the process has gone, which it
// may do between the open and the read (the system then refuses the read).
struct process_status {
  pid_t parent = 0;
  pid_t session = 0;
  bool alive = false;  // neither a zombie nor being reaped
};
std::optional<process_status> read_status(int stat_fd);
}  // namespace qeb::child_processes
