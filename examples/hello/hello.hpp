/*
 * Declares the greeting function that the program and its test share.
 */
#pragma once
#include <string>

namespace hello {
std::string greeting(const std::string& name);
}
