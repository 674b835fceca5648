/*
 * Holds the state and link policy shared by the watcher backends.
 */
#include "third/watcher/file_watcher_impl.hpp"

#include "third/watcher/string.hpp"
#include "third/watcher/system.hpp"

namespace efsw {
FileWatcherImpl::FileWatcherImpl(FileWatcher* parent) : mFileWatcher(parent) { System::maxFD(); }

bool FileWatcherImpl::initOK() { return mInitOK; }

// Without both options, link must begin with curPath: "/a/" admits "/a/b/" but not "/c/".
bool FileWatcherImpl::linkAllowed(const std::string& curPath, const std::string& link) {
  return (mFileWatcher->followSymlinks() && mFileWatcher->allowOutOfScopeLinks()) ||
         String::strStartsWith(curPath, link) != -1;
}
}  // namespace efsw
