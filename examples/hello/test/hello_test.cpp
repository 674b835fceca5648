/*
 * Checks one greeting exactly; a mismatch exits with 1, failing the test.
 */
#include <iostream>

#include <hello.hpp>

int main() {
  const auto answer = hello::greeting("kuzo");
  if (answer != "Hello, kuzo!") {
    std::cerr << "unexpected greeting: " << answer << std::endl;
    return 1;
  }
  return 0;
}
