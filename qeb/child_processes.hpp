#pragma once
#include <chrono>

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
}  // namespace qeb::child_processes
