// Time to watch a tree of 10,000 directories, against `find -type d` over the same tree.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "third/watcher/file_watcher.hpp"

namespace {
namespace fs = std::filesystem;

// Does nothing with an event, so no work of a listener joins the measured time.
struct quiet : efsw::FileWatchListener {
  void handleFileAction(efsw::WatchID, const std::string&, const std::string&, efsw::Actions::Action,
                        std::string) override {}
};

double seconds_of(const auto& body) {
  const auto start = std::chrono::steady_clock::now();
  body();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}
}  // namespace

int main() {
  // The process id keeps runs at the same time in separate trees.
  const fs::path root = fs::temp_directory_path() / ("kuzo-bench-watch-" + std::to_string(::getpid()));
  // 100 target-like directories holding 100 directories each, one small file per leaf.
  for (int i = 0; i < 100; ++i) {
    // 99 leaves and their parent make 100 directories, so the hundred parents give 10,000; the
    // root and "build" come on top.
    for (int j = 0; j < 99; ++j) {
      const fs::path leaf = root / "build" / ("t" + std::to_string(i)) / ("d" + std::to_string(j));
      fs::create_directories(leaf);
      std::ofstream(leaf / "f.o") << "x";
    }
  }
  // The quotes keep a path with spaces one word for the shell. The time of this command includes
  // starting the shell and find.
  const std::string find = "find '" + root.string() + "' -type d > /dev/null";
  double find_time = 1e9, watch_time = 1e9;
  for (int round = 0; round < 5; ++round) {
    find_time = std::min(find_time, seconds_of([&] { (void)std::system(find.c_str()); }));
    // The watcher is built and destroyed inside the timed body, so each round sets up its watches
    // anew and the teardown counts too. The listener is declared first and so outlives the watcher
    // that holds its address.
    watch_time = std::min(watch_time, seconds_of([&] {
                            quiet listener;
                            efsw::FileWatcher watcher;
                            watcher.addWatch(root.string(), &listener, true);
                          }));
  }
  fs::remove_all(root);
  std::printf("find -type d: %.1f ms\naddWatch:     %.1f ms\nratio:        %.2f (target at most 3)\n",
              find_time * 1e3, watch_time * 1e3, watch_time / find_time);
  return 0;
}
