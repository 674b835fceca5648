#include "qeb/end_process.hpp"

#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <iostream>

namespace qeb {
void end_process(int status) {
  static std::atomic<bool> ending{false};
  if (ending.exchange(true)) {
    for (;;) ::pause();
  }
  std::cout.flush();
  std::cerr.flush();
  // Only these two: flushing every FILE would wait for stdin's lock, held by a thread blocked reading it.
  std::fflush(stdout);
  std::fflush(stderr);
  std::_Exit(status);
}
}  // namespace qeb
