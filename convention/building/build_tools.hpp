#pragma once
#include <filesystem>
#include <string>
#include <vector>

#include "deps/fetch_install_deps.hpp"

namespace lacuret {
// What the dependencies of the project in root_dir are built with for a target: the target's toolchain file and the
// project's option files (which the proxy toolchain of every dependency includes), and the compilers CMake is
// given (CC, CXX, or those these files set; else cc and c++), each with where PATH finds it and its file's size
// and time, and the `configure_variables` as they are set now.
build_tools_t dependency_build_tools(const std::string& target, const std::filesystem::path& root_dir);

// The variables CMake reads from the environment only when it configures a build directory for the first time.
extern const std::vector<const char*> configure_variables;
// Those variables and the compilers of `tools`, one line each: a change asks for a configure from nothing.
std::string configure_environment(const build_tools_t& tools);
}  // namespace lacuret
