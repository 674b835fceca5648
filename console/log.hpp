#pragma once
#include <ostream>

// All console text goes through these streams; each starts with its colour and marker.
namespace lacuret::log {
// 1 at start, 2 with -v.
extern int verbosity;

std::ostream& nowhere_sink();
std::ostream& info();
std::ostream& debug();
std::ostream& error();
std::ostream& success();
std::ostream& reset_color();
}  // namespace lacuret::log
