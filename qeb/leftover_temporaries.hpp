#pragma once
#include <filesystem>
#include <string>
#include <vector>

namespace qeb::file {
// Removes, below `dir`, the temporary files (`unique_temporary_name`) that a process killed between writing one
// and renaming it into place left behind, except this process's own. Only for a folder no other process writes
// in meanwhile (one whose lock is held). Reached through descriptors, never through a link; CMake's own folders
// ("CMakeFiles") are not entered, and of the folders of `dir` named in `shallow` only their top level is looked
// at. Nothing there, or a folder that cannot be read, is no error.
void remove_leftover_temporaries(const std::filesystem::path& dir, const std::vector<std::string>& shallow = {});
}  // namespace qeb::file
