/*
 * Normalizes the path by its text alone, without asking the disk, so "/home/.." is refused just
 * like "/".
 */
#include "app/project_root_check.hpp"

#include "qeb/input_error.hpp"

namespace kuzo::cli {
void refuse_file_system_root(const std::filesystem::path& project) {
  if (project.lexically_normal() == project.root_path())
    throw qeb::input_error("The file-system root " + project.root_path().string() +
                           " cannot be a project: name the project's own folder.");
}
}  // namespace kuzo::cli
