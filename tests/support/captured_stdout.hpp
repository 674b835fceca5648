#pragma once
#include <iostream>
#include <sstream>
#include <string>

namespace kuzo_test {
// Collects what is written to std::cout for the scope, then restores it.
class captured_stdout {
 public:
  captured_stdout() : old_(std::cout.rdbuf(text_.rdbuf())) {}
  ~captured_stdout() { std::cout.rdbuf(old_); }
  captured_stdout(const captured_stdout&) = delete;
  captured_stdout& operator=(const captured_stdout&) = delete;
  std::string text() const { return text_.str(); }

 private:
  std::ostringstream text_;
  std::streambuf* old_;
};
}  // namespace kuzo_test
