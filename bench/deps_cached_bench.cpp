// The dependency step of a rebuild with nothing changed: a project with 20 tag-pinned GitHub dependencies, all
// fetched, unpacked and built, against the `cmake --build` no-op of a CMake project made of the same 20
// libraries and a program using them. Targets: no request, no build, and at most 0.1x the no-op.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <set>
#include <string>

#include "bench/timing.hpp"
#include "console/log.hpp"
#include "deps/fetch_install_deps.hpp"
#include "distro/distro.hpp"
#include "distro/done_marker.hpp"

namespace fs = std::filesystem;

namespace {
constexpr int dependency_count = 20;
constexpr int rounds = 20;

void write(const fs::path& file, const std::string& text) {
  fs::create_directories(file.parent_path());
  std::ofstream(file) << text;
}

// A made-up commit id of forty hex digits: i + 1 padded with zeros, so dependency 0 gets
// thirty-nine zeros and a 1. The 41st char holds the terminator.
std::string commit_of(int i) {
  char text[41];
  std::snprintf(text, sizeof text, "%040x", i + 1);
  return text;
}

// Discards standard output only, so errors still show. The result is the raw status of system(),
// which callers just compare with zero.
int run(const std::string& command) { return std::system((command + " > /dev/null").c_str()); }
}  // namespace

int main() {
  const fs::path root = fs::temp_directory_path() / ("kuzo-deps-bench-" + std::to_string(::getpid()));
  const fs::path project = root / "app";
  ::setenv("KUZO_HOME_DIR", (root / "home").c_str(), 1);
  ::unsetenv("QVVK_HOME_DIR");
  // Nothing listens there: a single request would fail the step.
  const std::string nowhere = "http://127.0.0.1:9";
  // The folder does not exist yet, which weakly_canonical accepts where canonical would fail.
  const fs::path sysroot = fs::weakly_canonical(project / "build/linux-cxx17/sysroot");

  std::string deps = "{";
  std::string cmake = "cmake_minimum_required(VERSION 3.25)\nproject(app CXX)\n";
  // Left unfinished on purpose: each pass puts a declaration in front and a call at the end. After
  // two passes it reads `int dep1(); int dep0(); int main() { return 0 + dep0() + dep1()`, and the
  // write after the loop closes it.
  std::string program = "int main() { return 0";
  for (int i = 0; i < dependency_count; ++i) {
    const std::string name = "dep" + std::to_string(i);
    // One id ties together the tag's record, the unpacked folder and both done markers of a
    // dependency.
    const std::string commit = commit_of(i);
    lacuret::dep d;
    d.uri = "bench/" + name;
    d.config.ref = "1.0";
    deps += std::string(i ? "," : "") + "\"" + d.uri + "\": {\"@\": \"1.0\"}";
    write(lacuret::fetch_db_path(d), R"({"1.0":{"api_endpoint":")" + nowhere + R"(","commit_sha1":")" + commit +
                                         R"(","dl_endpoint":")" + nowhere + R"(","fetched_as":3}})");
    const fs::path sources = lacuret::get_extracted_path(d, commit);
    write(sources / "src" / (name + ".cpp"), "int " + name + "() { return " + std::to_string(i) + "; }\n");
    write(sources / ".kuzo/deps", R"({"packages": ["bench_)" + name + R"("]})");
    lacuret::write_already_done(sources, commit, ".kuzo.done");
    fs::create_directories(sysroot);
    // The marker alone stands for a finished build: nothing is compiled into the sysroot.
    lacuret::write_already_done(sysroot / ("bench." + name), commit, ".kuzo.done");
    // CMake compiles the very source files unpacked above, so both sides cover the same libraries.
    cmake += "add_library(" + name + " STATIC " + (sources / "src" / (name + ".cpp")).string() + ")\n";
    program = "int " + name + "();\n" + program + " + " + name + "()";
  }
  write(project / ".kuzo/deps", deps + "}");
  write(project / "main.cpp", program + "; }\n");
  cmake += "add_executable(app main.cpp)\ntarget_link_libraries(app";
  for (int i = 0; i < dependency_count; ++i) cmake += " dep" + std::to_string(i);
  write(project / "CMakeLists.txt", cmake + ")\n");

  int builds = 0;
  lacuret::dep_install_services services;
  // Counts instead of building, so a dependency taken for stale shows in the result rather than in
  // a long compile.
  services.build_dep = [&builds](auto&&...) { ++builds; };
  services.transform_ignore_line = [](std::string line, const fs::path&) { return line; };
  services.credentials = [] { return std::vector<lacuret::auth_t>{}; };
  services.roots = {nowhere, nowhere};
  const std::set<std::string> defines;
  // The step is given "." as well as the project's path, so the current folder has to be the
  // project.
  fs::current_path(project);
  lacuret::log::verbosity = 0;  // the step, not the terminal
  std::size_t installed = 0;
  // The mean of 20 rounds. `installed` keeps the last round's count, while `builds` adds up over
  // all of them.
  const double ours = kuzo_bench::seconds_of([&] {
                        for (int r = 0; r < rounds; ++r)
                          installed = lacuret::fetch_install_deps(".", "linux-cxx17", project, 2, false, defines,
                                                                  "Debug", sysroot / "proxy.cmake", false, services)
                                          .deps.size();
                      }) /
                      rounds;

  const std::string bin = (project / "build/linux-cxx17/bin").string();
  // Configuring and the first full build stay outside the timing, so that the rounds below find
  // nothing left to do.
  if (run("cmake -S " + project.string() + " -B " + bin + " -G Ninja") != 0 || run("cmake --build " + bin) != 0) {
    std::cerr << "the comparison project does not build\n";
    return 1;
  }
  // Each round starts a shell and cmake, so their start-up is part of this figure, while the
  // dependency step runs inside this process.
  const double noop = kuzo_bench::seconds_of([&] {
                        for (int r = 0; r < rounds; ++r)
                          if (run("cmake --build " + bin) != 0) std::exit(1);
                      }) /
                      rounds;

  std::printf(
      "dependency step %.4f s (%zu dependencies, %d builds, 0 requests), cmake --build no-op %.4f s: ratio %.3f "
      "(target <= 0.1)\n",
      ours, installed, builds, noop, ours / noop);
  // Steps out of the project before the tree that holds it is deleted.
  fs::current_path(root.parent_path());
  fs::remove_all(root);
  // The ratio is only printed: the exit status depends on no build having run and all 20
  // dependencies being reported.
  return builds == 0 && installed == dependency_count ? 0 : 1;
}
