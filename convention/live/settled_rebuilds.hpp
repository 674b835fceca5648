#pragma once
#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <chrono>
#include <functional>

namespace lacuret {
// Turns a stream of changes into whole builds. The first change arms a short settle window and the build runs
// when it ends, so a save (several kernel events) or a checkout (hundreds) costs one build. Changes that arrive
// while a build runs wait in the event context and arm the window again: exactly one more build follows.
// Every call, and the build, runs on the thread that runs the event context.
class settled_rebuilds {
 public:
  settled_rebuilds(boost::asio::io_context& events, std::chrono::milliseconds settle, std::function<void()> build);

  void change();

 private:
  void settled(const boost::system::error_code& error);

  boost::asio::steady_timer timer_;
  std::chrono::milliseconds settle_;
  std::function<void()> build_;
  bool armed_ = false;
};
}  // namespace lacuret
