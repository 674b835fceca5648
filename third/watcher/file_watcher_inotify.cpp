/*
 * Turns inotify events into Add, Delete, Modified and Moved callbacks, and keeps one kernel watch
 * per directory of a watched tree. The thread in run reads events in batches, pairs the two halves
 * of a rename and passes events to handleAction, while unpaired departures go to handleMovedOut.
 * mWatches owns the watchers by kernel descriptor, and mRealWatches borrows those added without a
 * parent. Locks nest in the order init, watches, real watches; taking them in another order risks
 * a deadlock.
 */
#include "third/watcher/file_watcher_inotify.hpp"

#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>

#include "third/watcher/file_system.hpp"
#include "third/watcher/string.hpp"

namespace efsw {
namespace {
// Both halves of a move are needed, since run pairs them by cookie. Queue overflow needs no bit
// here because the kernel reports it regardless.
constexpr std::uint32_t watch_mask = IN_MODIFY | IN_CLOSE_WRITE | IN_MOVED_FROM | IN_MOVED_TO | IN_CREATE | IN_DELETE;
// Room for 1024 events with maximal names.
constexpr std::size_t buffer_size = 1024 * (sizeof(inotify_event) + 4096 + 16);
// Bounds how long run takes to notice a shutdown while idle, and how long a lone moved-from waits
// for its other half.
constexpr int wait_ms = 100;
}  // namespace

FileWatcherInotify::FileWatcherInotify(FileWatcher* parent) : FileWatcherImpl(parent) {
  // Close-on-exec: compiler children of a live build must not inherit the descriptor.
  mFD = ::inotify_init1(IN_CLOEXEC);
  // Descriptor 0 is valid, so only a negative one is a failure. The flag then stays false and
  // addWatch, removeWatch and run do nothing further.
  mInitOK = mFD >= 0;
}

FileWatcherInotify::~FileWatcherInotify() {
  // Ends the loop in run, which tests the flag after each poll and so stops within about wait_ms
  // when idle.
  mInitOK = false;
  // Join before taking the init lock: the thread may be waiting for it.
  if (mThread) mThread->wait();
  mThread.reset();
  Lock init(mInitLock);
  Lock watches(mWatchesLock);
  Lock real(mRealWatchesLock);
  // The borrowed pointers go before the watchers they point to.
  mRealWatches.clear();
  mWatches.clear();
  if (mFD >= 0) ::close(mFD);
  mFD = -1;
}

// The init lock is held for the whole tree, so the event thread handles no batch while the tree is
// half registered. A null parent marks the watch as top-level.
WatchID FileWatcherInotify::addWatch(const std::string& directory, FileWatchListener* watcher, bool recursive) {
  if (!initOK()) return Errors::Log::createLastError(Errors::Unspecified, directory);
  Lock init(mInitLock);
  return addWatch(directory, watcher, recursive, nullptr);
}

// Checks the path, resolves a link, asks the kernel for a descriptor and registers it, then
// repeats this for subdirectories. The descriptor doubles as the watch id. Callers hold the init
// lock.
WatchID FileWatcherInotify::addWatch(const std::string& directory, FileWatchListener* watcher, bool recursive,
                                     WatcherInotify* parent) {
  std::string dir(directory);
  // Directories are stored with a closing slash. File names are appended directly, and lookups
  // compare whole strings, so both depend on it.
  FileSystem::dirAddSlashAtEnd(dir);
  FileInfo fi(dir);
  if (!fi.isDirectory()) return Errors::Log::createLastError(Errors::FileNotFound, dir);
  if (!fi.isReadable()) return Errors::Log::createLastError(Errors::FileNotReadable, dir);
  // This looks at top-level watches only, so a subdirectory that is already a top-level watch is
  // refused here and keeps its own registration.
  if (pathInWatches(dir)) return Errors::Log::createLastError(Errors::FileRepeated, directory);
  // A remote file system is refused only below a watched directory; one named directly by the
  // caller gets through.
  if (parent != nullptr && FileSystem::isRemoteFS(dir)) return Errors::Log::createLastError(Errors::FileRemote, dir);

  std::string curPath;
  const std::string link = FileSystem::getLinkRealPath(dir, curPath);
  if (!link.empty()) {
    if (parent != nullptr && !mFileWatcher->followSymlinks())
      return Errors::Log::createLastError(Errors::FileOutOfScope, dir);
    if (pathInWatches(link)) return Errors::Log::createLastError(Errors::FileRepeated, link);
    if (!linkAllowed(curPath, link)) return Errors::Log::createLastError(Errors::FileOutOfScope, dir);
    dir = link;
  }

  // For a directory it already watches, the kernel returns the existing descriptor, even when the
  // path differs. The lookup below relies on this.
  const int wd = ::inotify_add_watch(mFD, dir.c_str(), watch_mask);
  if (wd < 0) {
    if (errno == ENOENT) return Errors::Log::createLastError(Errors::FileNotFound, dir);
    return Errors::Log::createLastError(Errors::Unspecified, std::strerror(errno));
  }

  WatcherInotify* made = nullptr;
  {
    Lock watches(mWatchesLock);
    auto found = mWatches.find(wd);
    if (found != mWatches.end()) {
      // The kernel knows this directory object already. When it left its registered path (moved between
      // watched directories, or renamed), follow it here; its subtree is watched under that registration.
      WatcherInotify* existing = found->second.get();
      // If the registered path still leads to the same directory, dir is merely a second way to
      // reach it and the registration stays put.
      if (existing->Directory != dir && !FileInfo(existing->Directory).sameInode(fi)) {
        followDirectory(existing, dir);
        // A top-level watch keeps its null parent, because mRealWatches lists exactly the watches
        // without one.
        if (existing->Parent != nullptr && parent != nullptr) existing->Parent = parent;
      }
      return wd;
    }
    auto owned = std::make_unique<WatcherInotify>(wd, dir, watcher, recursive);
    owned->Parent = parent;
    // Its identity: a later look at the path tells whether this directory is still the one there.
    owned->DirInfo = fi;
    made = owned.get();
    mWatches.emplace(wd, std::move(owned));
    if (parent == nullptr) {
      Lock real(mRealWatchesLock);
      mRealWatches.emplace(wd, made);
    }
  }

  // The kernel watch precedes the listing, so a subdirectory created meanwhile shows up in the
  // listing, as an event, or both. A second sighting gets the same descriptor and adds nothing.
  if (recursive) {
    for (const auto& [name, info] : FileSystem::filesInfoFromPath(dir)) {
      if (!initOK()) break;
      if (info.isDirectory() && info.isReadable()) addWatch(info.Filepath, watcher, recursive, made);
    }
  }
  return wd;
}

// Swaps the leading oldDir for newDir. With "/a/b/" moved to "/c/", the watch at "/a/b/x/" keeps
// "x/" from position 5 and becomes "/c/x/".
void FileWatcherInotify::followDirectory(WatcherInotify* moved, const std::string& newDir) {
  Lock watches(mWatchesLock);
  // A copy, because the loop rewrites the Directory of moved itself and later entries still need
  // the old prefix.
  const std::string oldDir = moved->Directory;
  for (auto& [wd, w] : mWatches) {
    if (w.get() != moved && !w->inParentTree(moved)) continue;
    // A watch reached through a link can belong to this tree while its directory lies elsewhere;
    // its path has not changed.
    if (String::strStartsWith(oldDir, w->Directory) == -1) continue;
    w->Directory = newDir + w->Directory.substr(oldDir.size());
  }
}

// Takes the id by value, since callers pass the key of a map entry that is erased here. An unknown
// id is ignored.
void FileWatcherInotify::removeWatchLocked(WatchID watchid) {
  auto found = mWatches.find(watchid);
  if (found == mWatches.end()) return;
  WatcherInotify* target = found->second.get();
  // Ids are collected before anything is erased: erasing inside the loop would invalidate its
  // iterator, and inParentTree needs the ancestors alive.
  std::vector<WatchID> doomed;
  if (target->Recursive) {
    for (auto& [wd, w] : mWatches) {
      if (w->inParentTree(target)) doomed.push_back(wd);
    }
  }
  doomed.push_back(watchid);
  Lock real(mRealWatchesLock);
  for (const WatchID id : doomed) {
    auto it = mWatches.find(id);
    if (it == mWatches.end()) continue;
    // Must come before the erase below, which destroys the watcher whose Parent is read here and
    // to which mRealWatches points.
    if (it->second->Parent == nullptr) mRealWatches.erase(id);
    ::inotify_rm_watch(mFD, static_cast<int>(id));
    mWatches.erase(it);
  }
}

void FileWatcherInotify::removeWatch(WatchID watchid) {
  if (!initOK()) return;
  Lock init(mInitLock);
  Lock watches(mWatchesLock);
  removeWatchLocked(watchid);
}

void FileWatcherInotify::removeWatch(const std::string& directory) {
  if (!initOK()) return;
  Lock init(mInitLock);
  Lock watches(mWatchesLock);
  Lock real(mRealWatchesLock);
  for (auto& [wd, w] : mWatches) {
    // An exact comparison with the stored path, including its closing slash.
    if (w->Directory == directory) {
      removeWatchLocked(wd);
      // The loop cannot go on, because its current entry has just been erased.
      return;
    }
  }
}

void FileWatcherInotify::watch() {
  // A second call keeps the running thread.
  if (mThread) return;
  mThread = std::make_unique<Thread>(&FileWatcherInotify::run, this);
  mThread->launch();
}

std::vector<std::string> FileWatcherInotify::directories() {
  Lock real(mRealWatchesLock);
  std::vector<std::string> dirs;
  for (const auto& [wd, w] : mRealWatches) dirs.push_back(w->Directory);
  return dirs;
}

// Searches top-level watches only; watcherAt covers subdirectories too.
bool FileWatcherInotify::pathInWatches(const std::string& path) {
  Lock real(mRealWatchesLock);
  for (const auto& [wd, w] : mRealWatches) {
    if (w->Directory == path) return true;
  }
  return false;
}

// The pointer outlives the lock taken here. It stays valid because callers hold the init lock,
// which the removal paths also need.
WatcherInotify* FileWatcherInotify::findWatcher(WatchID id) {
  Lock watches(mWatchesLock);
  auto found = mWatches.find(id);
  return found == mWatches.end() ? nullptr : found->second.get();
}

WatcherInotify* FileWatcherInotify::watcherAt(const std::string& directory) {
  for (auto& [wd, w] : mWatches) {
    if (w->Directory == directory) return w.get();
  }
  return nullptr;
}

WatcherInotify* FileWatcherInotify::watcherContainsDirectory(std::string dir) {
  FileSystem::dirRemoveSlashAtEnd(dir);
  std::string parent = FileSystem::pathRemoveFileName(dir);
  FileSystem::dirAddSlashAtEnd(parent);
  Lock watches(mWatchesLock);
  for (auto& [wd, w] : mWatches) {
    if (w->Directory == parent) return w.get();
  }
  return nullptr;
}

void FileWatcherInotify::checkForNewWatcher(Watcher* watch, std::string fpath) {
  FileSystem::dirAddSlashAtEnd(fpath);
  if (!watch->Recursive || !FileSystem::isDirectory(fpath)) return;
  watchDirectoryAt(static_cast<WatcherInotify*>(watch), fpath);
}

WatcherInotify* FileWatcherInotify::watchDirectoryAt(WatcherInotify* parent, const std::string& path) {
  // A watch registered at this path may belong to a directory that has just moved away or been replaced (a swap).
  // Adding asks the kernel which directory object is there now: the same watch is kept, a watch that followed
  // its directory here moves with it, a new directory gets a new one.
  WatchID before = 0;
  {
    Lock watches(mWatchesLock);
    // The id is noted before adding, because afterwards a watch that followed its directory here
    // may carry the same path as the old one.
    if (const WatcherInotify* there = watcherAt(path)) before = there->ID;
  }
  const WatchID wd = addWatch(path, parent->Listener, parent->Recursive, parent);
  Lock watches(mWatchesLock);
  // Say 7 was registered here and the kernel now answers 9: watch 7 is stale. A failed add also
  // differs from 7, so the old watch is dropped then too.
  WatcherInotify* stale = before != 0 && before != wd ? findWatcher(before) : nullptr;
  // The old registration goes with the watches below it; the parent never lies below it unless the registrations
  // went astray, and then it must survive.
  if (stale != nullptr && stale != parent && !parent->inParentTree(stale)) removeWatchLocked(before);
  return wd > 0 ? findWatcher(wd) : nullptr;
}

// Translates one event mask into listener calls, where the first matching branch wins. The init
// lock stays held during the callbacks; as it is recursive, a listener may call back into this
// object on the same thread.
void FileWatcherInotify::handleAction(Watcher* watch, const std::string& filename, unsigned long action,
                                      std::string) {
  if (watch == nullptr || watch->Listener == nullptr || !initOK()) return;
  Lock init(mInitLock);
  const std::string fpath = watch->Directory + filename;

  // Writing to a file and closing it are separate events, so one save can be reported as Modified
  // more than once.
  if ((action & IN_MODIFY) || (action & IN_CLOSE_WRITE)) {
    watch->Listener->handleFileAction(watch->ID, watch->Directory, filename, Actions::Modified);
  } else if (action & IN_MOVED_TO) {
    // run has just set this to the old name for a matched rename, or emptied it. Renaming a.txt to
    // b.txt within one directory gives Moved with b.txt and old name a.txt; a move between watched
    // directories gives Add and Modified here.
    const std::string oldName = watch->OldFileName;
    if (!oldName.empty()) {
      watch->Listener->handleFileAction(watch->ID, watch->Directory, filename, Actions::Moved, oldName);
    } else {
      watch->Listener->handleFileAction(watch->ID, watch->Directory, filename, Actions::Add);
      watch->Listener->handleFileAction(watch->ID, watch->Directory, filename, Actions::Modified);
    }
    // A directory renamed here keeps its watches, which follow it; one moved in from outside gets new ones.
    checkForNewWatcher(watch, fpath);
    watch->OldFileName.clear();
  } else if (action & IN_CREATE) {
    watch->Listener->handleFileAction(watch->ID, watch->Directory, filename, Actions::Add);
    checkForNewWatcher(watch, fpath);
  } else if (action & IN_MOVED_FROM) {
    // Nothing is reported yet, since whether this is a rename or a departure depends on what
    // follows. run decides.
    watch->OldFileName = filename;
  } else if (action & IN_DELETE) {
    watch->Listener->handleFileAction(watch->ID, watch->Directory, filename, Actions::Delete);
    if (watch->Recursive) {
      const std::string dirPath = fpath + "/";
      Lock watches(mWatchesLock);
      for (auto& [wd, w] : mWatches) {
        if (w->Directory == dirPath) {
          // Takes the watches below the deleted directory with it. The break is needed because the
          // loop's entry is gone.
          removeWatchLocked(wd);
          break;
        }
      }
    }
  }
}

// Reports the Delete for a moved-from without a partner and drops the watches of a directory that
// left the tree. run calls it with the init lock held.
void FileWatcherInotify::handleMovedOut(const moved_out_t& item) {
  WatcherInotify* owner = findWatcher(item.id);
  if (owner == nullptr) return;
  const std::string oldPath = owner->Directory + item.old_name + "/";
  struct report_t {
    FileWatchListener* listener;
    WatchID id;
    std::string dir, name;
  };
  // Reports are gathered as copies under the watches lock and sent after it is released, so a
  // listener that changes the watches cannot upset the loops.
  std::vector<report_t> reports;
  WatchID leaving = 0;
  {
    Lock watches(mWatchesLock);
    WatcherInotify* moved = item.moved != 0 ? findWatcher(item.moved) : nullptr;
    if (item.moved == 0 || (moved != nullptr && moved->Directory != oldPath)) {
      // A file, an unwatched directory, or a directory whose watch followed it elsewhere in the tree: only the
      // old entry is gone.
      reports.push_back({owner->Listener, owner->ID, owner->Directory, item.old_name});
    } else if (moved != nullptr) {
      const FileInfo now(oldPath);
      // Moved out and straight back: the same directory is there again and its watches still hold.
      if (!(now.isDirectory() && now.sameInode(moved->DirInfo))) {
        // It left the tree: each watched directory of it is reported deleted, deepest first.
        std::vector<WatcherInotify*> gone;
        for (auto& [wd, w] : mWatches) {
          if (w.get() == moved || w->inParentTree(moved)) gone.push_back(w.get());
        }
        // A child's path is longer than its parent's, so sorting by length puts "/a/b/c/" ahead of
        // "/a/b/". Equal lengths fall back to the higher id.
        std::sort(gone.begin(), gone.end(), [](const WatcherInotify* a, const WatcherInotify* b) {
          return a->Directory.size() != b->Directory.size() ? a->Directory.size() > b->Directory.size()
                                                            : a->ID > b->ID;
        });
        for (const WatcherInotify* w : gone) {
          // The moved directory is reported through the watch it left, and those below it through
          // their own parents.
          const WatcherInotify* in = w == moved ? owner : w->Parent;
          reports.push_back({w->Listener, in != nullptr ? in->ID : owner->ID,
                             FileSystem::pathRemoveFileName(w->Directory), FileSystem::fileNameFromPath(w->Directory)});
        }
        leaving = moved->ID;
      }
    }
    // A watch that is gone already was replaced by the directory now at the path, which was reported as added.
  }
  for (const auto& r : reports) {
    if (r.listener != nullptr) r.listener->handleFileAction(r.id, r.dir, r.name, Actions::Delete);
  }
  // Removal waits until the reports are out, so the ids handed to listeners are still registered
  // unless a listener removed them. In that case removeWatchLocked skips the missing id.
  if (leaving != 0) {
    Lock watches(mWatchesLock);
    removeWatchLocked(leaving);
  }
  // A listener may have removed the owner, so it is looked up again before it is read. The name is
  // cleared only if no later move has replaced it.
  if (findWatcher(item.id) == owner && owner->OldFileName == item.old_name) owner->OldFileName.clear();
}

// Brings the registrations back in line with the disk in two passes: first drop child watches
// whose directory is gone or replaced, then walk the trees for unwatched ones.
void FileWatcherInotify::rescan() {
  Lock watches(mWatchesLock);
  std::vector<WatchID> gone;
  for (auto& [wd, w] : mWatches) {
    // Top-level watches were asked for by the caller and stay, even if their directory is missing.
    if (w->Parent == nullptr) continue;
    const FileInfo now(w->Directory);
    if (!now.isDirectory() || !now.sameInode(w->DirInfo)) gone.push_back(wd);
  }
  // Ids already removed with an ancestor are skipped.
  for (const WatchID wd : gone) removeWatchLocked(wd);

  std::vector<WatcherInotify*> tops;
  {
    Lock real(mRealWatchesLock);
    for (auto& [wd, w] : mRealWatches) {
      if (w->Recursive) tops.push_back(w);
    }
  }
  std::vector<WatchID> seen;
  for (WatcherInotify* top : tops) rescanBelow(top, seen);
}

void FileWatcherInotify::rescanBelow(WatcherInotify* watcher, std::vector<WatchID>& seen) {
  // Links followed by a watch may lead to a directory met before.
  if (std::find(seen.begin(), seen.end(), watcher->ID) != seen.end()) return;
  seen.push_back(watcher->ID);
  // Path and id are copied because adding watches below may move or remove this watcher.
  const std::string directory = watcher->Directory;
  const WatchID id = watcher->ID;
  for (const auto& [name, info] : FileSystem::filesInfoFromPath(directory)) {
    if (!initOK()) return;
    if (!info.isDirectory() || !info.isReadable()) continue;
    const std::string path = directory + name + "/";
    WatcherInotify* child = watcherAt(path);
    // A matching path is not enough: a different inode means another directory has taken the place
    // of the registered one.
    if (child == nullptr || !child->DirInfo.sameInode(info)) {
      // Lost creations and moves.
      WatcherInotify* self = findWatcher(id);
      if (self == nullptr) return;
      child = watchDirectoryAt(self, path);
    }
    // Children already watched are walked as well, since events may have been lost at any depth.
    if (child != nullptr) rescanBelow(child, seen);
  }
}

void FileWatcherInotify::reportOverflow() {
  // Changes were lost: report each top-level directory as changed so the listener reacts once.
  std::vector<std::pair<WatchID, Watcher*>> tops;
  {
    Lock real(mRealWatchesLock);
    for (auto& [wd, w] : mRealWatches) tops.emplace_back(wd, w);
  }
  for (auto& [wd, w] : tops) {
    if (w->Listener == nullptr) continue;
    w->Listener->handleFileAction(wd, FileSystem::pathRemoveFileName(w->Directory),
                                  FileSystem::fileNameFromPath(w->Directory), Actions::Modified);
  }
}

// Reads events and holds back at most one moved-from in the pending variables until the next event
// or a quiet interval settles it. For example, moved-from "a" on watch 3 followed by moved-to "b"
// on watch 3 with the same cookie is a rename. If the moved-to is on watch 4, that watch reports
// an Add and "a" is later reported as deleted from 3.
void FileWatcherInotify::run() {
  std::vector<char> buffer(buffer_size, 0);
  std::vector<moved_out_t> movedOut;
  bool pending = false;
  WatchID pendingId = 0;
  WatchID pendingMoved = 0;
  std::uint32_t pendingCookie = static_cast<std::uint32_t>(-1);
  std::string pendingName;

  auto clearPending = [&] {
    pending = false;
    pendingMoved = 0;
    pendingCookie = static_cast<std::uint32_t>(-1);
    pendingName.clear();
  };

  while (initOK()) {
    pollfd ready{mFD, POLLIN, 0};
    const int polled = ::poll(&ready, 1, wait_ms);
    const ssize_t length =
        (polled > 0 && (ready.revents & POLLIN)) ? ::read(mFD, buffer.data(), buffer.size()) : ssize_t{0};
    // Nothing arrived in time, so the partner is not coming. A moved-from at the end of one batch
    // can still pair with the start of the next.
    if (length <= 0) {
      if (pending) movedOut.push_back({pendingId, pendingName, pendingMoved});
      clearPending();
    } else {
      // Held for the whole batch, so no other thread can remove a watcher between its lookup and
      // its use.
      Lock init(mInitLock);
      for (ssize_t offset = 0; offset < length;) {
        const auto* event = reinterpret_cast<const inotify_event*>(buffer.data() + offset);
        // Advances before handling, so each continue below moves on to the next event. The length
        // covers the name and its padding.
        offset += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        // Tested before the lookup, because an overflow event belongs to no watch. The rescan
        // comes first so that listeners are told once the watches are up to date.
        if (event->mask & IN_Q_OVERFLOW) {
          rescan();
          reportOverflow();
          continue;
        }
        WatcherInotify* watcher = findWatcher(event->wd);
        // Events still queued for a removed watch end here, as does the kernel's notice of the
        // removal. A pending move is left as it is.
        if (watcher == nullptr) continue;
        // Reading up to the first null drops the padding; events without a name have length 0.
        const std::string name = event->len > 0 ? std::string(event->name) : std::string();
        const bool pairsWithPending =
            pending && pendingId == event->wd && pendingCookie == event->cookie && (event->mask & IN_MOVED_TO);
        // Only the matching moved-from names the old file; anything else moved in is new.
        if (event->mask & IN_MOVED_TO) {
          if (pairsWithPending) {
            watcher->OldFileName = pendingName;
          } else {
            watcher->OldFileName.clear();
          }
        }
        handleAction(watcher, name, event->mask);
        if (pairsWithPending) {
          clearPending();
        } else if (event->mask & IN_MOVED_FROM) {
          // Two moved-froms in a row mean that the earlier one has no partner.
          if (pending) movedOut.push_back({pendingId, pendingName, pendingMoved});
          pending = true;
          pendingId = event->wd;
          pendingCookie = event->cookie;
          pendingName = name;
          pendingMoved = 0;
          // The watch is looked up now, while it is still registered under the old path. A later
          // moved-to may carry it elsewhere, which handleMovedOut detects by comparing paths.
          if (event->mask & IN_ISDIR) {
            Lock watches(mWatchesLock);
            if (WatcherInotify* moved = watcherAt(watcher->Directory + name + "/")) pendingMoved = moved->ID;
          }
        } else if (pending) {
          movedOut.push_back({pendingId, pendingName, pendingMoved});
          clearPending();
        }
      }
    }
    // Runs after the batch, when a moved-to in another watched directory has already made the
    // watch follow. Otherwise that directory would be taken to have left the tree.
    if (!movedOut.empty()) {
      Lock init(mInitLock);
      for (const auto& item : movedOut) handleMovedOut(item);
      movedOut.clear();
    }
  }
}
}  // namespace efsw
