/*
 * Runs mEntryPoint on a std::thread; wait skips the join on that thread itself, which would
 * deadlock.
 */
#include "third/watcher/thread.hpp"

namespace efsw {
Thread::~Thread() { wait(); }

void Thread::launch() {
  wait();
  mThread = std::thread([this] { run(); });
}

void Thread::wait() {
  if (mThread.joinable() && mThread.get_id() != std::this_thread::get_id()) mThread.join();
}

void Thread::run() { mEntryPoint->run(); }
}  // namespace efsw
