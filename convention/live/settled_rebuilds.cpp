#include "convention/live/settled_rebuilds.hpp"

namespace lacuret {
settled_rebuilds::settled_rebuilds(boost::asio::io_context& events, std::chrono::milliseconds settle,
                                   std::function<void()> build)
    : timer_(events), settle_(settle), build_(std::move(build)) {}

void settled_rebuilds::change() {
  // The window is not pushed back by later changes: a steady stream of them still builds.
  if (armed_) return;
  armed_ = true;
  timer_.expires_after(settle_);
  timer_.async_wait([this](const boost::system::error_code& error) { settled(error); });
}

void settled_rebuilds::settled(const boost::system::error_code& error) {
  armed_ = false;
  if (error) return;
  build_();
}
}  // namespace lacuret
