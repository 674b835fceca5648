#pragma once
#include <boost/process/pipe.hpp>

#include <memory>
#include <string>
#include <thread>

// Standard input for a child that is handed a secret or a procedure list: the text travels through a pipe, so it
// never shows in a command line that every local user may read.
namespace kuzo::cloud {
// A pipe whose ends close on exec: children started meanwhile by other threads do not inherit the writing end,
// so the child it is given to sees the end of its input once the text is written.
boost::process::pipe private_input_pipe();

// Writes text into the pipe, then closes it. A child that ended without reading makes the write fail quietly:
// no SIGPIPE reaches the program.
void write_and_close(boost::process::pipe& pipe, const std::string& text);

// Tells a thread waiting on a child's streams that the child has ended. Readable once `raise` was called.
class child_end_signal {
 public:
  child_end_signal();
  ~child_end_signal();
  child_end_signal(const child_end_signal&) = delete;
  child_end_signal& operator=(const child_end_signal&) = delete;
  void raise() const;
  int fd() const { return fd_; }

 private:
  int fd_;
};

// Feeds a child's standard input from a thread of its own: the text, then, when forward_from is a descriptor
// (this program's standard input), what arrives there until its end. A source that never ends (a terminal, a
// pipe nobody writes to) holds nothing up: `child_ended` stops the forwarding (what arrives later is no longer
// that child's), closes the pipe and waits for the thread; the destructor does so when nobody called it.
class input_feeder {
 public:
  input_feeder(std::shared_ptr<boost::process::pipe> pipe, std::string text, int forward_from = -1);
  ~input_feeder() { child_ended(); }
  input_feeder(const input_feeder&) = delete;
  input_feeder& operator=(const input_feeder&) = delete;
  void child_ended();

 private:
  child_end_signal ended_;
  std::jthread thread_;
};
}  // namespace kuzo::cloud
