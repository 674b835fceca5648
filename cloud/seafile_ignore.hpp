#pragma once
#include <filesystem>
#include <string>

namespace lacuret::file_synchronization {
// The synchronisation client reads "seafile-ignore.txt" in the project to leave its build directory out.
// Without sync_build the file is written (build outputs stay local); with it the file is removed.
void create_or_remove_seafile_ignore(bool sync_build, std::filesystem::path project, std::string target);
// Writes project/"seafile-ignore.txt" with exactly "build/", replacing what was there. The target plays no part.
void ignore_build_dir_seafile(std::filesystem::path project, std::string target);
// Removes project/"seafile-ignore.txt" when it exists.
void remove_ignore_build_dir_seafile(std::filesystem::path project);
}  // namespace lacuret::file_synchronization
