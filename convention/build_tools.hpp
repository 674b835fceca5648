#pragma once
#include <filesystem>
#include <string>

#include "deps/fetch_install_deps.hpp"

namespace lacuret {
// What the dependencies of the project in root_dir are built with for a target: the target's toolchain file and the
// project's option files (which the proxy toolchain of every dependency includes), and the compilers CMake is
// given (CC, CXX, or those these files set), each with where PATH finds it and its file's size and time.
build_tools_t dependency_build_tools(const std::string& target, const std::filesystem::path& root_dir);
}  // namespace lacuret
