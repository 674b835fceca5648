#pragma once
#include <string>

namespace kuzo::cli {
inline constexpr const char* CURRENT_VERSION = "v0.0.31";
// The start sequence's upgrade step; returns the version text the help screen shows. Skipped on a build
// node: the nested call carries no --dont-upgrade and nobody could answer a prompt there.
std::string upgrade_step(int argc, char** argv, bool remote_build);
}  // namespace kuzo::cli
