#pragma once
#include <iostream>
#include <streambuf>
#include <string>

namespace lacuret {
// Copies what is written to the standard output while it lives, passing everything on as it comes, so that the
// text can be remembered too. Whether colours are written still follows the terminal.
class captured_output : private std::streambuf {
 public:
  captured_output() : passed_to_(std::cout.rdbuf(this)) {}
  captured_output(const captured_output&) = delete;
  captured_output& operator=(const captured_output&) = delete;
  ~captured_output() override { std::cout.rdbuf(passed_to_); }
  const std::string& text() const { return text_; }

 private:
  int_type overflow(int_type c) override {
    if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
    text_ += traits_type::to_char_type(c);
    return passed_to_->sputc(traits_type::to_char_type(c));
  }
  std::streamsize xsputn(const char_type* s, std::streamsize n) override {
    text_.append(s, static_cast<std::size_t>(n));
    return passed_to_->sputn(s, n);
  }
  int sync() override { return passed_to_->pubsync(); }

  std::string text_;
  std::streambuf* passed_to_;
};
}  // namespace lacuret
