#pragma once
#include <chrono>
#include <functional>

namespace kuzo_bench {
// Wall-clock seconds one step takes.
inline double seconds_of(const std::function<void()>& step) {
  const auto start = std::chrono::steady_clock::now();
  step();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}
}  // namespace kuzo_bench
