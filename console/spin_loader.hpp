#pragma once
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>

namespace cli_widgets {
// One console line animated by its own thread while a long step runs, replaced by a final message.
class spin_loader {
 public:
  explicit spin_loader(std::ostream& out);
  ~spin_loader();
  spin_loader(const spin_loader&) = delete;
  spin_loader& operator=(const spin_loader&) = delete;

  // Starts the animation; does nothing while it already runs.
  void launch();
  // Ends the animation (if any) and prints the final line, red when failed, green otherwise.
  void stop(const std::string& message, bool failed);
  // Ends the animation (if any) and clears its line, leaving no line behind: for a step with nothing to name,
  // whose failure the error that follows tells.
  void erase();

  std::uint64_t width = 10;
  std::wstring prefix = L"\u23F3 ";
  std::string opening_bracket = "{";
  std::string closing_bracket = "}";
  // The moving part of the band; may be replaced before launch().
  std::wstring text = L"\u25CF\u25CF\u25CF";
  std::chrono::nanoseconds period = std::chrono::milliseconds(80);

 private:
  void animate();
  void end_animation();
  std::size_t line_width() const;

  std::ostream& output_;
  std::atomic<bool> stopped_{true};
  // Wakes the animation at once on stop, so a finished step does not wait out the period.
  std::mutex wake_mutex_;
  std::condition_variable wake_;
  std::thread thread_;
};
}  // namespace cli_widgets
