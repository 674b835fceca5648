/*
 * Prints the greeting for "world", showing the hello library in use.
 */
#include <iostream>

#include <hello.hpp>

int main() {
  std::cout << hello::greeting("world") << std::endl;
  return 0;
}
