#pragma once
#include <filesystem>
#include <string>

// Replacing the running program with a new build once it has ended.
namespace upgrd::detail {
// A name usable as one directory: not empty, not "." or "..", no "/" and no NUL.
bool is_plain_component(const std::string& name);

// A regular file (a symbolic link does not count) that its owner may execute.
bool is_regular_executable(const std::filesystem::path& file);

// The file to rename over target: fresh itself when both lie on one file system, otherwise a copy of it
// beside target, so that the swap stays one rename. Throws when target's directory cannot take the file.
std::filesystem::path stage_beside(const std::filesystem::path& fresh, const std::filesystem::path& target);

// Starts a detached shell, its streams on /dev/null, that renames fresh over target after delay_seconds. The
// paths reach the shell as positional parameters, never as shell text. Throws when the shell cannot start.
void start_delayed_swap(const std::filesystem::path& fresh, const std::filesystem::path& target,
                        unsigned delay_seconds = 3);
}  // namespace upgrd::detail
