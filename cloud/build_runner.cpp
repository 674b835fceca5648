/*
 * Checks a build node's address, port and machine id against narrow character sets and ranges, and
 * throws with all three values in the message if one does not fit.
 */
#include "cloud/build_runner.hpp"

#include <algorithm>
#include <cctype>
#include <stdexcept>

namespace kuzo::build {
namespace {
// The cast is needed because isalnum is undefined for negative values other than EOF, which a
// plain char may hold.
bool is_alnum(char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; }

bool usable_address(const std::string& address) {
  if (address.empty() || address.front() == '-') return false;
  return std::all_of(address.begin(), address.end(),
                     [](char c) { return is_alnum(c) || c == '.' || c == '-' || c == ':'; });
}

bool usable_machine_id(const std::string& id) {
  // Both dot names would pass the character test below, yet they name directories.
  if (id.empty() || id == "." || id == "..") return false;
  return std::all_of(id.begin(), id.end(), [](char c) { return is_alnum(c) || c == '.' || c == '_' || c == '-'; });
}
}  // namespace

void check_build_node(const BuildRunnerResponse& node) {
  if (usable_address(node.address) && node.port >= 1 && node.port <= 65535 && usable_machine_id(node.machine_id))
    return;
  throw std::runtime_error("The build service answered an unusable build node: " + node.address + ":" +
                           std::to_string(node.port) + " " + node.machine_id);
}
}  // namespace kuzo::build
