#pragma once
#include <iostream>
#include <mutex>
#include <streambuf>
#include <string>

#include "tests/support/console_text.hpp"

namespace kuzo_test {
// Collects what is written to std::cout for the scope, then restores it. A spinner draws from its own thread
// while the step it shows prints, so every write takes a lock.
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
  class locked_text : public std::streambuf {
   public:
    std::string text() const {
      std::lock_guard<std::mutex> lock(mutex_);
      return text_;
    }

   protected:
    // No put area: every character reaches one of these two.
    int_type overflow(int_type c) override {
      if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
      const char one = traits_type::to_char_type(c);
      xsputn(&one, 1);
      return c;
    }
    std::streamsize xsputn(const char* s, std::streamsize n) override {
      std::lock_guard<std::mutex> lock(mutex_);
      text_.append(s, n);
      return n;
    }

   private:
    mutable std::mutex mutex_;
    std::string text_;
  };
  locked_text text_;
  std::streambuf* old_;
};
}  // namespace kuzo_test
