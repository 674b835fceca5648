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
constexpr std::uint32_t watch_mask = IN_MODIFY | IN_CLOSE_WRITE | IN_MOVED_FROM | IN_MOVED_TO | IN_CREATE | IN_DELETE;
// Room for 1024 events with maximal names.
constexpr std::size_t buffer_size = 1024 * (sizeof(inotify_event) + 4096 + 16);
constexpr int wait_ms = 100;
}  // namespace

FileWatcherInotify::FileWatcherInotify(FileWatcher* parent) : FileWatcherImpl(parent) {
  // Close-on-exec: compiler children of a live build must not inherit the descriptor.
  mFD = ::inotify_init1(IN_CLOEXEC);
  mInitOK = mFD >= 0;
}

FileWatcherInotify::~FileWatcherInotify() {
  mInitOK = false;
  // Join before taking the init lock: the thread may be waiting for it.
  if (mThread) mThread->wait();
  mThread.reset();
  Lock init(mInitLock);
  Lock watches(mWatchesLock);
  Lock real(mRealWatchesLock);
  mRealWatches.clear();
  mWatches.clear();
  if (mFD >= 0) ::close(mFD);
  mFD = -1;
}

WatchID FileWatcherInotify::addWatch(const std::string& directory, FileWatchListener* watcher, bool recursive) {
  if (!initOK()) return Errors::Log::createLastError(Errors::Unspecified, directory);
  Lock init(mInitLock);
  return addWatch(directory, watcher, recursive, nullptr);
}

WatchID FileWatcherInotify::addWatch(const std::string& directory, FileWatchListener* watcher, bool recursive,
                                     WatcherInotify* parent) {
  std::string dir(directory);
  FileSystem::dirAddSlashAtEnd(dir);
  FileInfo fi(dir);
  if (!fi.isDirectory()) return Errors::Log::createLastError(Errors::FileNotFound, dir);
  if (!fi.isReadable()) return Errors::Log::createLastError(Errors::FileNotReadable, dir);
  if (pathInWatches(dir)) return Errors::Log::createLastError(Errors::FileRepeated, directory);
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
      // watched directories), follow it there; its subtree is watched under that registration.
      WatcherInotify* existing = found->second.get();
      if (existing->Directory != dir && FileInfo(existing->Directory).Inode != fi.Inode) {
        repointTree(existing->Directory, dir);
        if (existing->Parent != nullptr && parent != nullptr) existing->Parent = parent;
      }
      return wd;
    }
    auto owned = std::make_unique<WatcherInotify>(wd, dir, watcher, recursive);
    owned->Parent = parent;
    made = owned.get();
    mWatches.emplace(wd, std::move(owned));
    if (parent == nullptr) {
      Lock real(mRealWatchesLock);
      mRealWatches.emplace(wd, made);
    }
  }

  if (recursive) {
    for (const auto& [name, info] : FileSystem::filesInfoFromPath(dir)) {
      if (!initOK()) break;
      if (info.isDirectory() && info.isReadable()) addWatch(info.Filepath, watcher, recursive, made);
    }
  }
  return wd;
}

void FileWatcherInotify::repointTree(std::string oldDir, std::string newDir) {
  Lock watches(mWatchesLock);
  for (auto& [wd, w] : mWatches) {
    if (String::strStartsWith(oldDir, w->Directory) == -1) continue;
    w->Directory = newDir + w->Directory.substr(oldDir.size());
    if (w->Directory == newDir) w->DirInfo = FileInfo(newDir);
  }
}

void FileWatcherInotify::removeWatchLocked(WatchID watchid) {
  auto found = mWatches.find(watchid);
  if (found == mWatches.end()) return;
  WatcherInotify* target = found->second.get();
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
    if (w->Directory == directory) {
      removeWatchLocked(wd);
      return;
    }
  }
}

void FileWatcherInotify::watch() {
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

bool FileWatcherInotify::pathInWatches(const std::string& path) {
  Lock real(mRealWatchesLock);
  for (const auto& [wd, w] : mRealWatches) {
    if (w->Directory == path) return true;
  }
  return false;
}

WatcherInotify* FileWatcherInotify::findWatcher(WatchID id) {
  Lock watches(mWatchesLock);
  auto found = mWatches.find(id);
  return found == mWatches.end() ? nullptr : found->second.get();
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
  {
    Lock watches(mWatchesLock);
    for (auto& [wd, w] : mWatches) {
      if (w->Directory == fpath) return;
    }
  }
  addWatch(fpath, watch->Listener, watch->Recursive, static_cast<WatcherInotify*>(watch));
}

void FileWatcherInotify::handleAction(Watcher* watch, const std::string& filename, unsigned long action,
                                      std::string) {
  if (watch == nullptr || watch->Listener == nullptr || !initOK()) return;
  Lock init(mInitLock);
  const std::string fpath = watch->Directory + filename;

  if ((action & IN_MODIFY) || (action & IN_CLOSE_WRITE)) {
    watch->Listener->handleFileAction(watch->ID, watch->Directory, filename, Actions::Modified);
  } else if (action & IN_MOVED_TO) {
    const std::string oldName = watch->OldFileName;
    if (!oldName.empty()) {
      watch->Listener->handleFileAction(watch->ID, watch->Directory, filename, Actions::Moved, oldName);
    } else {
      watch->Listener->handleFileAction(watch->ID, watch->Directory, filename, Actions::Add);
      watch->Listener->handleFileAction(watch->ID, watch->Directory, filename, Actions::Modified);
      checkForNewWatcher(watch, fpath);
    }
    // A rename within one directory: the renamed directory's watches follow it.
    if (!oldName.empty() && watch->Recursive && FileSystem::isDirectory(fpath)) {
      std::string oldPath = watch->Directory + oldName;
      std::string newPath = fpath;
      FileSystem::dirAddSlashAtEnd(oldPath);
      FileSystem::dirAddSlashAtEnd(newPath);
      bool watched = false;
      {
        Lock watches(mWatchesLock);
        for (auto& [wd, w] : mWatches) {
          if (w->Directory == oldPath) {
            watched = true;
            break;
          }
        }
        if (watched) repointTree(oldPath, newPath);
      }
      // Renamed before its own watch was set up: watch it now.
      if (!watched) checkForNewWatcher(watch, fpath);
    }
    watch->OldFileName.clear();
  } else if (action & IN_CREATE) {
    watch->Listener->handleFileAction(watch->ID, watch->Directory, filename, Actions::Add);
    checkForNewWatcher(watch, fpath);
  } else if (action & IN_MOVED_FROM) {
    watch->OldFileName = filename;
  } else if (action & IN_DELETE) {
    watch->Listener->handleFileAction(watch->ID, watch->Directory, filename, Actions::Delete);
    if (watch->Recursive) {
      const std::string dirPath = fpath + "/";
      Lock watches(mWatchesLock);
      for (auto& [wd, w] : mWatches) {
        if (w->Directory == dirPath) {
          removeWatchLocked(wd);
          break;
        }
      }
    }
  }
}

void FileWatcherInotify::handleMovedOut(const moved_out_t& item) {
  WatcherInotify* owner = findWatcher(item.id);
  if (owner == nullptr) return;
  const std::string prefix = owner->Directory + item.old_name + "/";
  std::vector<std::pair<std::string, WatchID>> gone;
  {
    Lock watches(mWatchesLock);
    for (auto& [wd, w] : mWatches) {
      if (w.get() != owner && String::strStartsWith(prefix, w->Directory) != -1) gone.emplace_back(w->Directory, wd);
    }
  }
  if (gone.empty()) {
    handleAction(owner, item.old_name, IN_DELETE);
  } else {
    // Deepest first, so each directory is reported before the one holding it.
    std::sort(gone.begin(), gone.end(), [](const auto& a, const auto& b) {
      return a.first.size() != b.first.size() ? a.first.size() > b.first.size() : a.second > b.second;
    });
    for (const auto& [dir, wd] : gone) {
      if (findWatcher(wd) == nullptr) continue;
      if (WatcherInotify* parent = watcherContainsDirectory(dir))
        handleAction(parent, FileSystem::fileNameFromPath(dir), IN_DELETE);
    }
  }
  if (findWatcher(item.id) == owner && owner->OldFileName == item.old_name) owner->OldFileName.clear();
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

void FileWatcherInotify::run() {
  std::vector<char> buffer(buffer_size, 0);
  std::vector<moved_out_t> movedOut;
  bool pending = false;
  WatchID pendingId = 0;
  std::uint32_t pendingCookie = static_cast<std::uint32_t>(-1);
  std::string pendingName;

  auto clearPending = [&] {
    pending = false;
    pendingCookie = static_cast<std::uint32_t>(-1);
    pendingName.clear();
  };

  while (initOK()) {
    pollfd ready{mFD, POLLIN, 0};
    const int polled = ::poll(&ready, 1, wait_ms);
    const ssize_t length =
        (polled > 0 && (ready.revents & POLLIN)) ? ::read(mFD, buffer.data(), buffer.size()) : ssize_t{0};
    if (length <= 0) {
      if (pending) movedOut.push_back({pendingId, pendingName});
      clearPending();
    } else {
      Lock init(mInitLock);
      for (ssize_t offset = 0; offset < length;) {
        const auto* event = reinterpret_cast<const inotify_event*>(buffer.data() + offset);
        offset += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        if (event->mask & IN_Q_OVERFLOW) {
          reportOverflow();
          continue;
        }
        WatcherInotify* watcher = findWatcher(event->wd);
        if (watcher == nullptr) continue;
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
          if (pending) movedOut.push_back({pendingId, pendingName});
          pending = true;
          pendingId = event->wd;
          pendingCookie = event->cookie;
          pendingName = name;
        } else if (pending) {
          movedOut.push_back({pendingId, pendingName});
          clearPending();
        }
      }
    }
    if (!movedOut.empty()) {
      Lock init(mInitLock);
      for (const auto& item : movedOut) handleMovedOut(item);
      movedOut.clear();
    }
  }
}
}  // namespace efsw
