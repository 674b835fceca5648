#pragma once
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "qeb/input_error.hpp"

namespace lacuret::distro {
// No distribution beside the executable: the message names where kuzo looked and how to give it one.
struct distribution_not_found : qeb::input_error {
  using qeb::input_error::input_error;
};

// Where a kuzo built without a pinned address looks for its own distribution file, in this order: the installed
// layout (<exe dir>/../share/kuzo/distribution/distro.json, as `cmake --install` lays it out) and the build tree
// (<exe dir>/distribution/distro.json).
std::vector<std::filesystem::path> bundled_distribution_candidates(const std::filesystem::path& executable);

// The first candidate that is a file, if any.
std::optional<std::filesystem::path> bundled_distribution(const std::filesystem::path& executable);

// The first candidate that is a file; throws distribution_not_found otherwise.
std::filesystem::path find_bundled_distribution(const std::filesystem::path& executable);

// The error of a search that found nothing beside executable.
distribution_not_found no_bundled_distribution(const std::filesystem::path& executable);

// A distribution file taken from the tool home alone (a binary copied without its distribution, whose tool home
// a first use filled) gives its tools' addresses relative to a place that is gone: fetching from one of them raises
// the error of the search beside the running program. Other addresses pass.
void check_fetchable(const std::string& address);
}  // namespace lacuret::distro
