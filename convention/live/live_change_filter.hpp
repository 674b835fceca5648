#pragma once
#include <filesystem>
#include <string>
#include <vector>

#include "convention/ignore/kuzoignore.hpp"

namespace lacuret {
// Whether a change reported in `directory` (ending with "/") under `file_name` is kuzo's own writing: the project's
// build tree or that tree itself, the ignore file it keeps at the project's top, or a temporary file of its own. `project` is the canonical project directory. A plain text test, cheap enough for
// the watcher's thread, which sees every file a build writes.
bool is_own_output(const std::string& project, const std::string& directory, const std::string& file_name);

// The directories of the project's local dependencies, its dependencies' local dependencies included, as absolute
// paths: their build trees receive files during every build of the project.
std::vector<std::filesystem::path> local_dependency_directories(const std::filesystem::path& project,
                                                                const std::string& target);

// Whether a change at `path` (absolute) is output of a build: inside the build directory of one of the local
// dependency directories, or inside any ignore store or recipe directory that a build by convention writes.
bool is_build_output(const std::filesystem::path& path, const std::vector<std::filesystem::path>& local_dependencies,
                     const std::string& target);

// Whether a change at `path` (absolute) calls for a rebuild: neither build output nor ignored by `rules`. A change
// of the project directory itself always does: the watcher reports so the changes it lost when the kernel's queue
// overflowed, and the ignore engine counts the project directory as ignored.
bool calls_for_rebuild(const std::filesystem::path& path, const kuzoignore_t& rules,
                       const std::vector<std::filesystem::path>& local_dependencies, const std::string& target);
}  // namespace lacuret
