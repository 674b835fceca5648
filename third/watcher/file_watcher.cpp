/*
 * Chooses between kernel notification and polling when constructed, and from then on passes the
 * calls to the chosen backend. The choice is not revisited, so isGeneric() stays constant for the
 * life of the object.
 */
#include "third/watcher/file_watcher.hpp"

#include "third/watcher/file_system.hpp"
#include "third/watcher/file_watcher_generic.hpp"
#include "third/watcher/file_watcher_inotify.hpp"

namespace efsw {
namespace {
// A kernel backend that fails to initialise is destroyed before the polling one is made.
std::unique_ptr<FileWatcherImpl> make_backend(FileWatcher* owner, bool generic) {
  if (!generic) {
    auto kernel = std::make_unique<FileWatcherInotify>(owner);
    if (kernel->initOK()) return kernel;
  }
  // Where the kernel's notification cannot be had, polling takes over.
  return std::make_unique<FileWatcherGeneric>(owner);
}
}  // namespace

// The option flags are declared after mImpl and are not set yet when the backend is built, so a
// backend's constructor may keep the owner pointer but must not read them.
FileWatcher::FileWatcher() : mImpl(make_backend(this, false)) {}

FileWatcher::FileWatcher(bool useGenericFileWatcher) : mImpl(make_backend(this, useGenericFileWatcher)) {}

FileWatcher::~FileWatcher() = default;

WatchID FileWatcher::addWatch(const std::string& directory, FileWatchListener* watcher) {
  return addWatch(directory, watcher, false);
}

WatchID FileWatcher::addWatch(const std::string& directory, FileWatchListener* watcher, bool recursive) {
  // Kernel notification does not see changes made by other machines on a remote file system, so
  // such a directory is refused with a negative code in place of an id. Polling accepts it.
  if (!mImpl->mIsGeneric && FileSystem::isRemoteFS(directory))
    return Errors::Log::createLastError(Errors::FileRemote, directory);
  return mImpl->addWatch(directory, watcher, recursive);
}

void FileWatcher::removeWatch(const std::string& directory) { mImpl->removeWatch(directory); }

void FileWatcher::removeWatch(WatchID watchid) { mImpl->removeWatch(watchid); }

void FileWatcher::watch() { mImpl->watch(); }

std::vector<std::string> FileWatcher::directories() { return mImpl->directories(); }

bool FileWatcher::isGeneric() const { return mImpl->mIsGeneric; }
}  // namespace efsw
