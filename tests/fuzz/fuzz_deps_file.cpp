// The dependency file reader on hostile content, read as the top project's file and as a downloaded
// dependency's own, then every name the build derives from each dependency. A refusal the program reports in
// one line (qeb::input_error) is an answer; any other exception, a crash, a sanitizer report or a time-out is a
// fault.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "deps/read_repo_deps.hpp"
#include "qeb/input_error.hpp"

namespace {
namespace fs = std::filesystem;

const fs::path& scratch() {
  static const fs::path dir = [] {
    fs::path made = fs::temp_directory_path() / ("kuzo-fuzz-deps-" + std::to_string(::getpid()));
    fs::create_directories(made / "dep");
    std::atexit([] { std::error_code ignored; fs::remove_all(scratch(), ignored); });
    return made;
  }();
  return dir;
}

void touch_names(const lacuret::repo_deps& deps) {
  for (const auto& [key, d] : deps.deps) {
    try {
      (void)d.get_name();
      (void)d.get_build_name();
      (void)d.get_build_organization();
      (void)d.get_gh_organization();
    } catch (const qeb::input_error&) {
    }
    if (d.requirements) touch_names(*d.requirements);
  }
}

void read_as(const fs::path& file, const fs::path& owner) {
  try {
    touch_names(lacuret::read_repo_deps(file, "linux-cxx17", owner));
  } catch (const qeb::input_error&) {
  }
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const fs::path file = scratch() / "deps";
  {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  read_as(file, {});
  read_as(file, scratch() / "dep");
  return 0;
}
