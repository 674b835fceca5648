// Scans a project of 1,000 sources beside a 50,000-file node_modules and a 20,000-file build tree, and the same
// sources alone, in one run. The ignored trees must cost little: target ratio <= 1.3.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "convention/ignore/kuzoignore.hpp"
#include "convention/recipe/project_layout.hpp"

namespace fs = std::filesystem;

namespace {
// Creates the parent folders first, because an ofstream does not make them.
void write(const fs::path& file, const std::string& text) {
  fs::create_directories(file.parent_path());
  std::ofstream(file) << text;
}

void make_sources(const fs::path& project) {
  for (int i = 0; i < 1000; ++i) {
    // Fifty files to a folder, m0 to m19. As fifty is even, an odd source and the header numbered
    // one below it share a folder, so the bare include name fits: f51.cpp and f50.hpp are both in
    // m1.
    const auto dir = project / "src" / ("m" + std::to_string(i / 50));
    const auto name = "f" + std::to_string(i);
    if (i % 2 == 0) {
      write(dir / (name + ".hpp"), "#pragma once\nint " + name + "();\n");
    } else {
      const std::string header = "f" + std::to_string(i - 1) + ".hpp";
      // A main goes into the sources numbered 1, 101, up to 901: ten of the 500.
      write(dir / (name + ".cpp"), "#include \"" + header + "\"\n#include <vector>\nint " + name + "() { return 0; }\n" +
                                       (i % 100 == 1 ? "int main() { return 0; }\n" : ""));
    }
  }
}

// Spreads the files a hundred to a folder, so 50,000 files make 500 folders to walk or skip.
void make_tree(const fs::path& root, int files, const char* extension) {
  for (int i = 0; i < files; ++i)
    write(root / ("d" + std::to_string(i / 100)) / ("f" + std::to_string(i) + extension), "x\n");
}

double scan_seconds(const fs::path& project) {
  std::vector<std::string> rules;
  const std::string target = "linux-cxx17";
  lacuret::kuzoignore_t ignore(fs::canonical(project), rules, target);
  // The clock starts once the ignore engine is constructed, so only the scan is measured.
  const auto start = std::chrono::steady_clock::now();
  const auto layout = lacuret::scan_project_layout(project, {}, std::nullopt, std::nullopt, ignore);
  const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
  // Both projects hold the same 1,000 sources, so a different count means that ignored files got
  // in or sources were lost. It is only reported; the time still counts.
  if (layout.files.size() != 1000) std::fprintf(stderr, "unexpected scan: %zu files\n", layout.files.size());
  return elapsed.count();
}

// Takes its own copy to sort, so the caller's order stays. The list must not be empty; of five
// values it gives the third.
double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}
}  // namespace

int main() {
  const char* tmp = std::getenv("TMPDIR");
  const fs::path base = fs::path(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") / "kuzo-scan-bench";
  // Files left from an earlier run would join the scan and change its count.
  fs::remove_all(base);
  const auto plain = base / "plain";
  const auto crowded = base / "crowded";
  make_sources(plain);
  make_sources(crowded);
  make_tree(crowded / "node_modules", 50000, ".js");
  make_tree(crowded / "build" / "linux-cxx17", 20000, ".o");

  std::vector<double> plain_times, crowded_times;
  // The two projects are scanned in turn within each round, so a slow spell of the machine weighs
  // on both rather than on one side of the ratio.
  for (int run = 0; run < 5; ++run) {
    plain_times.push_back(scan_seconds(plain));
    crowded_times.push_back(scan_seconds(crowded));
  }
  const double ratio = median(crowded_times) / median(plain_times);
  std::printf("\nscan of 1,000 sources: %.3f s alone, %.3f s beside 70,000 ignored files: ratio %.2f (target <= 1.3)\n",
              median(plain_times), median(crowded_times), ratio);
  fs::remove_all(base);
  // The exit status carries the verdict, so a script can run this as a check.
  return ratio <= 1.3 ? 0 : 1;
}
