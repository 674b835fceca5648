#pragma once
#include <filesystem>

namespace lacuret {
// CMake's install gives each copied file the time of its source cut to whole seconds, so a library a dependency
// rebuilt can look older than a program linked against the old one earlier in that second, and the program is
// not linked again. After a dependency is built and installed, every file its install wrote (listed in
// `build_dir`/install_manifest.txt) is given the current time instead.
void mark_installed_files_new(const std::filesystem::path& build_dir);
}  // namespace lacuret
