#pragma once
#include <string>

namespace lacuret {
// Names of CMake projects and targets, for a project's own recipe and for those of its dependencies.

// The name with every character outside [A-Za-z0-9_.+-] replaced by '_': "My Proj" gives My_Proj.
std::string valid_cmake_name(const std::string& name);

// A name CMake keeps for a target of its own (all, help, install, test, ...).
bool is_reserved_cmake_target(const std::string& name);

// A name the build tools keep for themselves, which a program's output file may not take either.
bool is_reserved_output_name(const std::string& name);

// The name of a project's library target: valid, and "-lib" after a reserved name ("test" gives test-lib).
std::string cmake_library_name(const std::string& name);
}  // namespace lacuret
