/*
 * Builds the greeting text: "world" gives "Hello, world!".
 */
#include "hello.hpp"

namespace hello {
std::string greeting(const std::string& name) { return "Hello, " + name + "!"; }
}  // namespace hello
