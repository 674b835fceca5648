#pragma once
#include <ctime>
#include <filesystem>

namespace lacuret {
// The moment a dependency's build and install starts, for `move_installed_times_to_end_of_second`.
timespec install_started();

// CMake's install gives each copied file the time of its source cut to whole seconds, so a library a dependency
// rebuilt can look older than a program linked against the old one earlier in that second, and the program is
// not linked again. After a dependency is built and installed, each file its install wrote since `started`
// (listed in `build_dir`/install_manifest.txt) with such a cut time is moved to the end of that second, or to now
// if that is earlier: never older than its source, never in the future, and still in the second CMake compares,
// so that its next install finds it up to date. The files it found up to date keep their time.
void move_installed_times_to_end_of_second(const std::filesystem::path& build_dir, const timespec& started);
}  // namespace lacuret
