#pragma once
#include <boost/process/pipe.hpp>

#include <memory>
#include <string>
#include <thread>

#include "cloud/child_input.hpp"

namespace kuzo::cloud {
// A child's standard error shown on this program's as it comes, with its last line kept: give `pipe()` to the
// child as its standard error, then call `child_ended` once it has ended.
class error_echo {
 public:
  error_echo();
  ~error_echo() { child_ended(); }
  error_echo(const error_echo&) = delete;
  error_echo& operator=(const error_echo&) = delete;

  boost::process::pipe& pipe() { return *pipe_; }
  // Starts showing what the child writes; after the child started, which closed our copy of the writing end.
  void start();
  // Shows what the child wrote before it ended and returns its last line that is not blank, without the line
  // end. Processes the child left behind may still hold the pipe: what they write later is not waited for.
  std::string child_ended();

 private:
  std::shared_ptr<boost::process::pipe> pipe_;
  child_end_signal ended_;
  std::string last_line_;
  std::string partial_;
  std::jthread thread_;
};
}  // namespace kuzo::cloud
