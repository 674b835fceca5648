// Scans of a project without a scan cache against `md5sum` reading the same files, interleaved, medians. Each scan
// runs in a process of its own, as a build's does, on a copy of the project's sources:
//   "from nothing": no build folder, so no scratch repository; what a project's first build does.
//   "warm": the build folder the scan before left (and the scratch repository, when it made one), but no scan
//   cache and no kept answers either.
//   "as a build makes it": from nothing, and the scan cache written for the next build, its files stamped.
// Each line says whether that scan started libgit2.
// Driven by noop_build.py on its generated projects. Usage: first_scan_bench <project> [runs]
// With --shared-header-names: the first scan (from nothing) of 100,000 files in 5,000 folders that each hold the
// same ten header names, each header including the next folder's by "../", against the same tree with names of its
// own in each folder, interleaved, medians. Usage: first_scan_bench --shared-header-names <scratch folder> [runs]
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "bench/timing.hpp"
#include "convention/ignore/kuzoignore.hpp"
#include "convention/recipe/project_layout.hpp"

extern char** environ;

namespace fs = std::filesystem;

namespace {
constexpr const char* scan_once = "--scan-once";
constexpr const char* target = "linux-cxx17";

lacuret::project_layout_t scan(const fs::path& project, bool* libgit2_started = nullptr, bool cached = false) {
  std::vector<std::string> rules;
  lacuret::kuzoignore_t ignore(fs::canonical(project), rules, target);
  auto layout = lacuret::scan_project_layout(
      project, {}, std::nullopt, std::nullopt, ignore,
      cached ? std::optional(lacuret::scan_cache_file(project, target, false)) : std::nullopt);
  if (libgit2_started != nullptr) *libgit2_started = ignore.matcher_started();
  return layout;
}

// The child's side: one scan, then, after what the scan printed, whether it started libgit2.
int scan_and_tell(const fs::path& project, bool cached) {
  bool started = false;
  scan(project, &started, cached);
  std::cout << "\nlibgit2 " << (started ? "started" : "not started") << std::endl;
  return 0;
}

// Runs `words` in `cwd`, its standard output to `out`; any failure ends the bench.
void run(std::vector<std::string> words, const fs::path& cwd, int out) {
  std::vector<char*> argv;
  for (auto& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out, 1);
  const auto back = fs::current_path();
  fs::current_path(cwd);
  pid_t child = 0;
  const int rc = posix_spawnp(&child, argv[0], &actions, nullptr, argv.data(), environ);
  fs::current_path(back);
  posix_spawn_file_actions_destroy(&actions);
  int status = 0;
  if (rc != 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "%s failed\n", words.front().c_str());
    std::exit(2);
  }
}

// The last line a scan in a process of its own printed: whether it started libgit2.
std::string scan_in_a_process(const fs::path& project, bool cached = false) {
  std::FILE* out = std::tmpfile();
  if (out == nullptr) std::exit(2);
  std::vector<std::string> words{fs::canonical("/proc/self/exe").string(), scan_once, project.string()};
  if (cached) words.emplace_back("cached");
  run(words, project, fileno(out));
  std::string text(std::size_t(std::ftell(out)), '\0');
  std::rewind(out);
  text.resize(std::fread(text.data(), 1, text.size(), out));
  std::fclose(out);
  while (!text.empty() && text.back() == '\n') text.pop_back();
  return text.substr(text.rfind('\n') + 1);
}

// The project without its build folder, in a scratch folder the bench may empty at will.
fs::path copy_of_sources(const fs::path& project) {
  std::string pattern = (fs::temp_directory_path() / "kuzo-first-scan-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) std::exit(2);
  const fs::path copy = fs::path(pattern) / project.filename();
  fs::create_directory(copy);
  for (const auto& entry : fs::directory_iterator(project))
    if (entry.path().filename() != "build")
      fs::copy(entry.path(), copy / entry.path().filename(), fs::copy_options::recursive);
  return copy;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// 5,000 folders of ten headers and ten sources, 100,000 files; with `shared`, the same ten header names in each.
void write_shared_names_tree(const fs::path& project, bool shared) {
  constexpr int folders = 5000;
  const auto header = [shared](int folder, int i) {
    return (shared ? "h" : "h" + std::to_string(folder) + "_") + std::to_string(i) + ".hpp";
  };
  for (int folder = 0; folder < folders; ++folder) {
    const fs::path dir = project / "src" / ("d" + std::to_string(folder));
    fs::create_directories(dir);
    const int next = (folder + 1) % folders;
    for (int i = 0; i < 10; ++i) {
      std::ofstream(dir / header(folder, i))
          << "#pragma once\n#include \"../d" << next << "/" << header(next, i) << "\"\n";
      std::ofstream(dir / ("c" + std::to_string(folder) + "_" + std::to_string(i) + ".cpp"))
          << "#include \"" << header(folder, i) << "\"\nint f" << folder << "_" << i << "() { return 0; }\n";
    }
  }
}

int shared_header_names(const fs::path& scratch, int runs) {
  fs::remove_all(scratch);
  const fs::path shared = scratch / "shared" / "proj";
  const fs::path unique = scratch / "unique" / "proj";
  write_shared_names_tree(shared, true);
  write_shared_names_tree(unique, false);
  std::vector<double> shared_times;
  std::vector<double> unique_times;
  for (int round = 0; round < runs; ++round)
    for (const auto& side : {std::pair(&shared, &shared_times), std::pair(&unique, &unique_times)}) {
      const fs::path& project = *side.first;
      fs::remove_all(project / "build");
      side.second->push_back(kuzo_bench::seconds_of([&project] { scan_in_a_process(project); }));
    }
  fs::remove_all(scratch);
  std::printf("shared header names, first scan from nothing of 100,000 files in 5,000 folders: %.3f s; the same "
              "tree with unique names %.3f s; ratio %.2f\n",
              median(shared_times), median(unique_times), median(shared_times) / median(unique_times));
  return 0;
}

struct scan_kind {
  const char* name;
  bool from_nothing;
  bool cached;
  std::vector<double> times;
  std::string libgit2;  // what the last scan said of it
};
}  // namespace

int main(int argc, char** argv) {
  if ((argc == 3 || argc == 4) && std::string(argv[1]) == scan_once) return scan_and_tell(argv[2], argc == 4);
  if (argc >= 3 && std::string(argv[1]) == "--shared-header-names")
    return shared_header_names(fs::absolute(argv[2]), argc > 3 ? std::atoi(argv[3]) : 3);
  if (argc < 2) {
    std::fprintf(stderr, "usage: first_scan_bench <project> [runs]\n");
    return 2;
  }
  const int runs = argc > 2 ? std::atoi(argv[2]) : 9;
  const fs::path project = copy_of_sources(fs::canonical(argv[1]));
  // The files the scan reads, named relative to the project: a short command line.
  std::vector<std::string> md5sum{"md5sum"};
  std::cout.setstate(std::ios::badbit);  // this scan's spinner is no figure's
  for (const auto& [key, info] : scan(project).files) md5sum.push_back(key);
  std::cout.clear();
  const int nowhere = ::open("/dev/null", O_WRONLY);

  std::vector<scan_kind> kinds{
      {"first scan from nothing (no build folder: no scratch repository, scan cache or kept answers)", true, false,
       {}, {}},
      {"warm scan (build folder left by the scan before; no scan cache or kept answers)", false, false, {}, {}},
      {"first scan as a build makes it (from nothing, writing the scan cache)", true, true, {}, {}}};
  std::vector<double> md5_times;
  for (int round = 0; round < runs; ++round) {
    for (auto& kind : kinds) {
      if (kind.from_nothing) fs::remove_all(project / "build");
      kind.times.push_back(
          kuzo_bench::seconds_of([&] { kind.libgit2 = scan_in_a_process(project, kind.cached); }));
    }
    md5_times.push_back(kuzo_bench::seconds_of([&] { run(md5sum, project, nowhere); }));
  }
  fs::remove_all(project.parent_path());
  const double md5 = median(md5_times);
  for (const auto& kind : kinds)
    std::printf("%s, %zu files: %.4f s, md5sum %.4f s, ratio %.2f, %s\n", kind.name, md5sum.size() - 1,
                median(kind.times), md5, median(kind.times) / md5, kind.libgit2.c_str());
  return 0;
}
