#pragma once
#include <string>

namespace kuzo_test {
// Captured console text without the spinner's animation frames. How many frames a step draws depends on how long
// it took, so text holding them differs from run to run on a busy machine; what stays is the same every time:
// the line the animation ends with, and whatever other threads printed while it ran, whole.
std::string without_spinner_frames(const std::string& text);
}  // namespace kuzo_test
