#pragma once
#include <condition_variable>
#include <functional>
#include <mutex>
#include <streambuf>
#include <string>
#include <vector>

namespace kuzo_test {
// What a stream is given, from any thread: a spinner draws from its own while the step it shows prints. Each
// write is kept apart too, and a test can wait for the text it expects rather than for a time.
class written_text : public std::streambuf {
 public:
  std::string text() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return text_;
  }
  std::vector<std::string> writes() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return writes_;
  }
  // Returns once `ready` holds for the text written so far; there is no time limit.
  void wait_until(const std::function<bool(const std::string&)>& ready) {
    std::unique_lock<std::mutex> lock(mutex_);
    written_.wait(lock, [&] { return ready(text_); });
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
    {
      std::lock_guard<std::mutex> lock(mutex_);
      writes_.emplace_back(s, n);
      text_.append(s, n);
    }
    written_.notify_all();
    return n;
  }

 private:
  mutable std::mutex mutex_;
  std::condition_variable written_;
  std::string text_;
  std::vector<std::string> writes_;
};
}  // namespace kuzo_test
