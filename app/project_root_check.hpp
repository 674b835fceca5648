#pragma once
#include <filesystem>

namespace kuzo::cli {
// Refuses the file-system root as a project with a qeb::input_error: a build writes its folder and files into
// the project, and nothing of kuzo's belongs in "/". `project` is absolute.
void refuse_file_system_root(const std::filesystem::path& project);
}  // namespace kuzo::cli
