// zip_extract against `unzip -qo` on an archive shaped like a shipped CMake tree:
// 3,000 small files in 50 directories, made by cmake. Target: at most 1.5x unzip.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>

#include "bench/timing.hpp"
#include "web/zip_archive.hpp"

namespace fs = std::filesystem;

namespace {
// Takes 0 as success, for a shell command's status and for zip_extract's result alike, and ends
// the program otherwise, so no failed step enters the ratio.
void must(int status, const std::string& what) {
  if (status != 0) {
    std::cerr << what << " failed\n";
    std::exit(1);
  }
}
}  // namespace

int main() {
  const fs::path root = fs::temp_directory_path() / ("kuzo-zip-bench-" + std::to_string(::getpid()));
  const fs::path stage = root / "stage" / "top";
  for (int d = 0; d < 50; ++d) {
    const fs::path dir = stage / "share" / ("dir" + std::to_string(d));
    fs::create_directories(dir);
    // Sixty files in each of fifty folders make the 3,000. The filler grows with the index, from
    // 1,500 characters to 1500 + 37 * 59 = 3,683, so sizes vary within a folder.
    for (int f = 0; f < 60; ++f)
      std::ofstream(dir / ("module" + std::to_string(f) + ".cmake"))
          << "# module " << d << "/" << f << "\n" << std::string(1500 + 37 * f, 'x') << "\n";
  }
  const fs::path archive = root / "tree.zip";
  // Changing into the stage folder first makes the entries start at "top/" instead of carrying the
  // whole temporary path.
  must(std::system(("cd " + (root / "stage").string() + " && cmake -E tar cf " + archive.string() +
                    " --format=zip top")
                       .c_str()),
       "cmake -E tar");

  const int rounds = 5;
  double ours = 0, theirs = 0;
  for (int i = 0; i < rounds; ++i) {
    // Each round extracts into new folders, so neither side spends time overwriting files of the
    // round before.
    const fs::path a = root / ("ours" + std::to_string(i));
    const fs::path b = root / ("unzip" + std::to_string(i));
    // The times are summed over the rounds, so the ratio compares totals, not best runs. The time
    // for unzip includes starting a shell and the process, while zip_extract runs in this one.
    ours += kuzo_bench::seconds_of([&] { must(zip_extract(archive.c_str(), a.c_str(), nullptr, nullptr), "zip_extract"); });
    theirs += kuzo_bench::seconds_of([&] { must(std::system(("unzip -qo " + archive.string() + " -d " + b.string()).c_str()),
                                    "unzip"); });
  }
  std::printf("zip_extract %.3f s, unzip %.3f s over %d rounds: ratio %.2f (target <= 1.5)\n", ours, theirs, rounds,
              ours / theirs);
  fs::remove_all(root);
  return 0;
}
