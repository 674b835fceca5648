#pragma once
#include <filesystem>
#include <stdexcept>

#include "qeb/input_error.hpp"
#include <vector>

namespace lacuret::distro {
// No distribution beside the executable: the message names where kuzo looked and how to give it one.
struct distribution_not_found : qeb::input_error {
  using qeb::input_error::input_error;
};

// Where a kuzo built without a pinned address looks for its own distribution file, in this order: the installed
// layout (<exe dir>/../share/kuzo/distribution/distro.json, as `cmake --install` lays it out) and the build tree
// (<exe dir>/distribution/distro.json).
std::vector<std::filesystem::path> bundled_distribution_candidates(const std::filesystem::path& executable);

// The first candidate that is a file; throws distribution_not_found otherwise.
std::filesystem::path find_bundled_distribution(const std::filesystem::path& executable);
}  // namespace lacuret::distro
