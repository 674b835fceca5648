// One wildcard rule that backtracks, "*a*a*a*a*a*a*a*a*b" in a project's .kuzoignore, asked of a name of sixty
// "a" as the scan asks it. Its answer must take at most 10 ms; beside it, in the same rounds, the same rule on a
// name half as long (the cost grows with the name's length, not as a power of it) and "*.o" on the long name,
// which libgit2 answers.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/timing.hpp"
#include "convention/ignore/kuzoignore.hpp"

namespace fs = std::filesystem;

namespace {
constexpr int questions = 200;

struct project {
  fs::path root;
  std::vector<std::string> rules;
  std::string target = "linux-cxx17";
  lacuret::kuzoignore_t engine;

  project(const fs::path& where, const std::string& ignore_file)
      : root(make(where, ignore_file)), engine(fs::canonical(root), rules, target) {
    engine.commit_ignorerules_to_gitignore_engine();
  }
  static fs::path make(const fs::path& where, const std::string& ignore_file) {
    fs::create_directories(where / "build");
    std::ofstream(where / ".kuzoignore") << ignore_file;
    return where;
  }
  // Milliseconds per answer, and the answer.
  std::pair<double, bool> ask(const std::string& name) {
    bool ignored = false;
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < questions; ++i) ignored = engine.is_ignored(name, lacuret::path_kind::file);
    const std::chrono::duration<double, std::milli> elapsed = std::chrono::steady_clock::now() - start;
    return {elapsed.count() / questions, ignored};
  }
};

}  // namespace

int main() {
  using kuzo_bench::median;
  const fs::path base = kuzo_bench::fresh_dir("kuzo-ignore-rule-bench");
  // No rule of the user's tool home joins in.
  fs::create_directories(base / "toolhome");
  ::setenv("KUZO_HOME_DIR", (base / "toolhome").c_str(), 1);
  ::unsetenv("QVVK_HOME_DIR");

  project backtracking(base / "backtracking", "*a*a*a*a*a*a*a*a*b\n");
  project ordinary(base / "ordinary", "*.o\n");
  const std::string long_name(60, 'a');
  const std::string short_name(30, 'a');
  std::vector<double> long_times, short_times, ordinary_times;
  for (int round = 0; round < 15; ++round) {
    const auto [long_ms, long_ignored] = backtracking.ask(long_name);
    const auto [short_ms, short_ignored] = backtracking.ask(short_name);
    const auto [ordinary_ms, ordinary_ignored] = ordinary.ask(long_name);
    if (long_ignored || short_ignored || ordinary_ignored) {
      std::fprintf(stderr, "a name of \"a\" only was said ignored\n");
      return 1;
    }
    long_times.push_back(long_ms);
    short_times.push_back(short_ms);
    ordinary_times.push_back(ordinary_ms);
  }
  const double answer = median(long_times);
  std::printf("\n\"*a*a*a*a*a*a*a*a*b\" against 60 \"a\": %.4f ms an answer (bound 10 ms); %.2f times its cost on 30 "
              "\"a\"; %.2f times libgit2's answer for \"*.o\" on 60 \"a\"\n",
              answer, answer / median(short_times), answer / median(ordinary_times));
  fs::remove_all(base);
  return answer <= 10.0 ? 0 : 1;
}
