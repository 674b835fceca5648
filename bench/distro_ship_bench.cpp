// First shipping of mode "all" of kuzo's own distribution into an empty tool home, against `unzip -qo`
// of the same three archives. Target: at most 2x unzip.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>

#include "bench/timing.hpp"
#include "distro/bundled_distribution.hpp"
#include "distro/distro.hpp"
#include "qeb/process_globals.hpp"

namespace fs = std::filesystem;

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: distro_ship_bench <build tree's kuzo>\n";
    return 1;
  }
  // The distribution the program finds beside the given executable, as the program itself would.
  kuzo::cli::CURRENT_KUZO_BINARY = argv[1];
  const fs::path distribution = lacuret::distro::find_bundled_distribution(argv[1]).parent_path();
  const fs::path root = fs::temp_directory_path() / ("kuzo-ship-bench-" + std::to_string(::getpid()));
  ::setenv("KUZO_HOME_DIR", (root / "home").c_str(), 1);
  ::unsetenv("QVVK_HOME_DIR");
  ::unsetenv("KUZO_DISTRO_JSON");
  ::unsetenv("QVVK_DISTRO_JSON");

  const double ours = kuzo_bench::seconds_of([] {
    lacuret::distro::prepare("all");
    lacuret::distro::ship_all("linux-cxx17", "all");
  });
  const double theirs = kuzo_bench::seconds_of([&] {
    for (const char* archive : {"environments.zip", "cmake.zip", "hunter.zip"})
      if (std::system(("unzip -qo " + (distribution / archive).string() + " -d " + (root / "unzip").string()).c_str()) != 0)
        std::exit(1);
  });
  std::printf("ship all %.3f s, unzip %.3f s: ratio %.2f (target <= 2)\n", ours, theirs, ours / theirs);
  fs::remove_all(root);
  return 0;
}
