#pragma once
#include <cstdint>
#include <string>

namespace efsw {
class System {
 public:
  // Blocks until now + ms; nothing can cut the wait short.
  static void sleep(unsigned long ms);
  static std::string getProcessPath();
  // Raises the soft open-file limit to the hard one, once per process.
  static void maxFD();
  static std::uint64_t getMaxFD();
};
}  // namespace efsw
