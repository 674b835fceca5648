#pragma once
#include <iostream>
#include <sstream>
#include <string>

namespace lacuret {
// Keeps what is written to the standard output while it lives, then writes it there, so that the text can be
// remembered too. Whether colours are written still follows the terminal.
class captured_output {
 public:
  captured_output() : previous_(std::cout.rdbuf(&text_)) {}
  captured_output(const captured_output&) = delete;
  captured_output& operator=(const captured_output&) = delete;
  ~captured_output() {
    std::cout.rdbuf(previous_);
    std::cout << text_.view() << std::flush;
  }
  std::string text() const { return text_.str(); }

 private:
  std::stringbuf text_;
  std::streambuf* previous_;
};
}  // namespace lacuret
