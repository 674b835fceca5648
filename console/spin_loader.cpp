/*
 * Animates one console line from a worker thread until the step ends. Both stop() and erase() go
 * through end_animation(), which sets stopped_, wakes the worker and joins it, so closing output
 * never mixes with a frame. The worker reads the public settings without a lock, so change them
 * only while no animation runs.
 */
#include "console/spin_loader.hpp"

#include <algorithm>
#include <sstream>

#include "console/termcolor.hpp"
#include "console/utf8.hpp"

namespace cli_widgets {
spin_loader::spin_loader(std::ostream& out) : output_(out) {}

spin_loader::~spin_loader() {
  if (!stopped_) stop("done.", false);
}

void spin_loader::launch() {
  if (!stopped_ || thread_.joinable()) return;
  stopped_ = false;
  thread_ = std::thread([this] { animate(); });
}

void spin_loader::animate() {
  std::wstring band = text + std::wstring(width, L' ');
  // Each frame goes out in one write: a line another thread prints meanwhile is never cut inside a frame.
  std::ostringstream frame;
  // A string stream is not a terminal, so it takes over the colour decision made for output_;
  // str("") later clears the text but keeps this mark.
  termcolor::_internal::set_colorized(frame, termcolor::_internal::is_colorized(output_));
  // The first frame is drawn even when the step ends at once, so a short step still shows the spinner.
  do {
    // Reverse iterators make this a rotation to the right: the last character moves to the front,
    // so "ab--" becomes "-ab-".
    std::rotate(band.rbegin(), band.rbegin() + 1, band.rend());
    frame.str("");
    frame << "\r" << console::to_utf8(prefix) << termcolor::green << opening_bracket << termcolor::reset
          << termcolor::yellow << console::to_utf8(band) << termcolor::reset << termcolor::green << closing_bracket
          << termcolor::reset;
    output_ << frame.str() << std::flush;
    std::unique_lock<std::mutex> lock(wake_mutex_);
    wake_.wait_for(lock, period, [this] { return stopped_.load(); });
  } while (!stopped_);
  const std::size_t drawn = prefix.size() + opening_bracket.size() + closing_bracket.size() + band.size();
  frame.str("");
  frame << termcolor::reset << "\r" << std::string(drawn, ' ');
  output_ << frame.str();
}

void spin_loader::end_animation() {
  {
    // Without the lock, the wake-up could fall between the worker's check of stopped_ and its
    // sleep, and the join would wait out the period.
    std::lock_guard<std::mutex> lock(wake_mutex_);
    stopped_ = true;
  }
  wake_.notify_all();
  if (thread_.joinable()) thread_.join();
}

std::size_t spin_loader::line_width() const {
  return prefix.size() + opening_bracket.size() + closing_bracket.size() + text.size() + width + 1;
}

void spin_loader::erase() {
  // Read before the join, after which joinable() is false.
  const bool animated = thread_.joinable();
  end_animation();
  if (animated) output_ << "\r" << std::string(line_width(), ' ') << "\r" << std::flush;
}

void spin_loader::stop(const std::string& message, bool failed) {
  end_animation();
  if (failed)
    output_ << termcolor::red;
  else
    output_ << termcolor::green;
  output_ << "\r" << std::string(line_width(), ' ');
  output_ << "\r" << console::to_utf8(prefix) << message << std::endl;
  output_ << termcolor::reset;
}
}  // namespace cli_widgets
