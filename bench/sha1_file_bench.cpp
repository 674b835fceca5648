// SHA-1 of a file as the downloaders take it: a whole-file read, then sha1::hash over the bytes.
// Prints "<read ms> <hash ms> <40 hex digits>" for the best of five rounds (warm page cache).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <exception>
#include <string>

#include "qeb/file.hpp"
#include "web/sha1.hpp"

namespace {
double milliseconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}
}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s FILE\n", argv[0]);
    return 2;
  }
  try {
    double best_read = 1e12, best_hash = 1e12;
    std::string hex;
    for (int round = 0; round < 5; ++round) {
      auto start = std::chrono::steady_clock::now();
      const std::string content = qeb::file::to_string(argv[1]);
      best_read = std::min(best_read, milliseconds_since(start));
      start = std::chrono::steady_clock::now();
      hex = sha1::to_hex(sha1::hash(content));
      best_hash = std::min(best_hash, milliseconds_since(start));
    }
    std::printf("%.0f %.0f %s\n", best_read, best_hash, hex.c_str());
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
  return 0;
}
