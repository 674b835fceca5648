/*
 * Forks a child that takes an exclusive flock on a file and keeps it until it is told to stop. Two
 * pipes join the processes: the child sends one byte once it has the lock, and the parent closing
 * its write end lets the child exit. Destruction kills and reaps the child, so the lock ends with
 * the object.
 */
#include "tests/support/lock_holder.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <stdexcept>
#include <string>

namespace kuzo_test {
lock_holder::lock_holder(const std::filesystem::path& file) {
  if (file.has_parent_path()) std::filesystem::create_directories(file.parent_path());
  int ready[2];
  int release[2];
  if (::pipe(ready) != 0) throw std::runtime_error("pipe");
  if (::pipe(release) != 0) {
    ::close(ready[0]);
    ::close(ready[1]);
    throw std::runtime_error("pipe");
  }
  pid_ = ::fork();
  if (pid_ == 0) {
    // Only calls that are safe in the child of a process with threads.
    ::close(ready[0]);
    ::close(release[1]);
    const int fd = ::open(file.c_str(), O_RDONLY | O_CREAT, 0666);
    // Without LOCK_NB this waits for a lock held elsewhere, and the constructor waits with it.
    if (fd < 0 || ::flock(fd, LOCK_EX) != 0) ::_exit(1);
    char byte = 'h';
    if (::write(ready[1], &byte, 1) != 1) ::_exit(1);
    while (::read(release[0], &byte, 1) > 0) {
    }
    ::_exit(0);
  }
  ::close(ready[1]);
  ::close(release[0]);
  release_ = release[1];
  char byte = 0;
  // A child that fails exits without writing. As the parent has closed its own copy of the write
  // end, the read then returns 0 instead of blocking.
  const bool held = pid_ > 0 && ::read(ready[0], &byte, 1) == 1;
  ::close(ready[0]);
  if (!held) {
    kill();
    throw std::runtime_error("the other process did not take the lock of " + file.string());
  }
}

lock_holder::~lock_holder() { kill(); }

void lock_holder::release() {
  if (release_ >= 0) ::close(release_);
  release_ = -1;
}

void lock_holder::kill() {
  release();
  if (pid_ <= 0) return;
  ::kill(pid_, SIGKILL);
  ::waitpid(pid_, nullptr, 0);
  pid_ = -1;
}

bool free_for_others(const std::filesystem::path& file) {
  const int status = std::system(("flock -n -E 7 '" + file.string() + "' true").c_str());
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}
}  // namespace kuzo_test
