#pragma once
#include <iostream>
#include <string>

#include "tests/support/console_text.hpp"
#include "tests/support/written_text.hpp"

namespace kuzo_test {
// Collects what is written to std::cout for the scope, from any thread, then restores it.
class captured_stdout {
 public:
  captured_stdout() : old_(std::cout.rdbuf(&text_)) {}
  ~captured_stdout() { std::cout.rdbuf(old_); }
  captured_stdout(const captured_stdout&) = delete;
  captured_stdout& operator=(const captured_stdout&) = delete;
  std::string text() const { return text_.text(); }
  // The same without the spinner's frames, whose number depends on how long the step took.
  std::string shown() const { return without_spinner_frames(text()); }

 private:
  written_text text_;
  std::streambuf* old_;
};
}  // namespace kuzo_test
