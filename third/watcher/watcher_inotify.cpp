/*
 * Climbs the Parent links until a match or null, starting above this watcher itself.
 */
#include "third/watcher/watcher_inotify.hpp"

namespace efsw {
bool WatcherInotify::inParentTree(const WatcherInotify* candidate) const {
  for (const WatcherInotify* p = Parent; p != nullptr; p = p->Parent) {
    if (p == candidate) return true;
  }
  return false;
}
}  // namespace efsw
