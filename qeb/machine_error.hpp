#pragma once
#include <stdexcept>

namespace qeb {
// The machine, its files or its network failed the command (a read-only folder, a full disk, a host that cannot
// be reached), and the message names the cause: it ends the command with that one line, without the crash report
// meant for faults of the program itself.
class machine_error : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};
}  // namespace qeb
