#pragma once
#include <string>

namespace efsw {
namespace Actions {
enum Action { Add = 1, Delete = 2, Modified = 3, Moved = 4 };
}

namespace Errors {
enum Error {
  FileNotFound = -1,
  FileRepeated = -2,
  FileOutOfScope = -3,
  FileNotReadable = -4,
  FileRemote = -5,
  Unspecified = -6
};

// The process-wide last-error text of the watcher.
class Log {
 public:
  static std::string getLastErrorLog();
  static Error createLastError(Error err, std::string log);
};
}  // namespace Errors
}  // namespace efsw
