/*
 * Runs the polling backend: a list of watches, and one thread that goes through them in turn with
 * a pause between passes. mWatchesLock guards the list against callers on other threads. Public
 * calls that hold it call pathInWatches(), which takes it again, so the lock has to be recursive.
 */
#include "third/watcher/file_watcher_generic.hpp"

#include "third/watcher/file_system.hpp"
#include "third/watcher/system.hpp"

namespace efsw {
FileWatcherGeneric::FileWatcherGeneric(FileWatcher* parent) : FileWatcherImpl(parent) {
  mInitOK = true;
  mIsGeneric = true;
}

FileWatcherGeneric::~FileWatcherGeneric() {
  // Cleared first so that the loop in run() ends. The lock is taken only after the thread has
  // gone, since run() may need it to finish its pass.
  mInitOK = false;
  // Waits for the pass in progress and its pause to end.
  mThread.reset();
  Lock lock(mWatchesLock);
  mWatches.clear();
}

WatchID FileWatcherGeneric::addWatch(const std::string& directory, FileWatchListener* watcher, bool recursive) {
  std::string dir(directory);
  FileSystem::dirAddSlashAtEnd(dir);
  const FileInfo fi(dir);
  if (!fi.isDirectory()) return Errors::Log::createLastError(Errors::FileNotFound, dir);
  if (!fi.isReadable()) return Errors::Log::createLastError(Errors::FileNotReadable, dir);

  Lock lock(mWatchesLock);
  // The path as given and the link's target are both tested, so one directory cannot be added a
  // second time through a link.
  if (pathInWatches(dir)) return Errors::Log::createLastError(Errors::FileRepeated, dir);
  std::string curPath;
  const std::string link = FileSystem::getLinkRealPath(dir, curPath);
  if (!link.empty()) {
    if (pathInWatches(link)) return Errors::Log::createLastError(Errors::FileRepeated, link);
    if (!linkAllowed(curPath, link)) return Errors::Log::createLastError(Errors::FileOutOfScope, dir);
    dir = link;
  }
  // Taken after the last test, so a refused directory uses up no id.
  const WatchID id = ++mLastWatchID;
  mWatches.push_back(std::make_unique<WatcherGeneric>(id, dir, watcher, this, recursive));
  return id;
}

void FileWatcherGeneric::removeWatch(const std::string& directory) {
  Lock lock(mWatchesLock);
  for (auto it = mWatches.begin(); it != mWatches.end(); ++it) {
    // Compared as plain text with no "/" added; directories() returns the form that matches.
    if ((*it)->Directory == directory) {
      mWatches.erase(it);
      return;
    }
  }
}

void FileWatcherGeneric::removeWatch(WatchID watchid) {
  Lock lock(mWatchesLock);
  for (auto it = mWatches.begin(); it != mWatches.end(); ++it) {
    if ((*it)->ID == watchid) {
      mWatches.erase(it);
      return;
    }
  }
}

void FileWatcherGeneric::watch() {
  // A second call changes nothing while the thread object exists.
  if (mThread) return;
  mThread = std::make_unique<Thread>(&FileWatcherGeneric::run, this);
  mThread->launch();
}

// Empty because polling reports straight from the directory watchers to the listener.
void FileWatcherGeneric::handleAction(Watcher*, const std::string&, unsigned long, std::string) {}

std::vector<std::string> FileWatcherGeneric::directories() {
  Lock lock(mWatchesLock);
  std::vector<std::string> dirs;
  for (const auto& w : mWatches) dirs.push_back(w->Directory);
  return dirs;
}

bool FileWatcherGeneric::pathInWatches(const std::string& path) {
  Lock lock(mWatchesLock);
  for (const auto& w : mWatches) {
    if (w->Directory == path || w->pathInWatches(path)) return true;
  }
  return false;
}

void FileWatcherGeneric::run() {
  while (initOK()) {
    {
      // Held for a whole pass, listener calls included, so adding or removing a watch from another
      // thread waits for its end. The inner block releases it before the pause.
      Lock lock(mWatchesLock);
      for (auto& w : mWatches) w->watch();
    }
    // The pause runs from the end of one pass to the start of the next.
    if (initOK()) System::sleep(1000);
  }
}
}  // namespace efsw
