#pragma once
#include <stdexcept>

namespace qeb {
// Something the user gave or a file the program read is at fault, and the message says what: it ends the
// command with that one line, without the crash report meant for faults of the program itself.
class input_error : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};
}  // namespace qeb
