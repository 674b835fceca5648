// A first scan of a project (no scan cache), against `md5sum` reading the same files, interleaved, medians.
// Driven by noop_build.py on its generated projects. Usage: first_scan_bench <project> [runs]
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/timing.hpp"
#include "convention/kuzoignore.hpp"
#include "convention/project_layout.hpp"

extern char** environ;

namespace fs = std::filesystem;

namespace {
lacuret::project_layout_t first_scan(const fs::path& project) {
  std::vector<std::string> rules;
  lacuret::kuzoignore_t ignore(fs::canonical(project), rules, "linux-cxx17");
  return lacuret::scan_project_layout(project, {}, std::nullopt, std::nullopt, ignore);
}

// md5sum over the files, named relative to the project so the command line stays short.
void md5sum(const fs::path& project, const std::vector<std::string>& files) {
  std::vector<std::string> words{"md5sum"};
  words.insert(words.end(), files.begin(), files.end());
  std::vector<char*> argv;
  for (auto& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  const auto cwd = fs::current_path();
  fs::current_path(project);
  pid_t child = 0;
  const int rc = posix_spawnp(&child, "md5sum", &actions, nullptr, argv.data(), environ);
  fs::current_path(cwd);
  posix_spawn_file_actions_destroy(&actions);
  int status = 0;
  if (rc != 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "md5sum failed\n");
    std::exit(2);
  }
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}
}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: first_scan_bench <project> [runs]\n");
    return 2;
  }
  const fs::path project = argv[1];
  const int runs = argc > 2 ? std::atoi(argv[2]) : 9;
  std::vector<std::string> files;
  for (const auto& [key, info] : first_scan(project).files) files.push_back(key);

  std::vector<double> scan_times, md5_times;
  for (int run = 0; run < runs; ++run) {
    scan_times.push_back(kuzo_bench::seconds_of([&] { first_scan(project); }));
    md5_times.push_back(kuzo_bench::seconds_of([&] { md5sum(project, files); }));
  }
  std::printf("first scan %zu %.4f %.4f\n", files.size(), median(scan_times), median(md5_times));
  return 0;
}
