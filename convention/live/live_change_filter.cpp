#include "convention/live/live_change_filter.hpp"

#include <algorithm>
#include <set>

#include "convention/scan/build_settings.hpp"
#include "deps/read_repo_deps.hpp"

namespace lacuret {
namespace fs = std::filesystem;

namespace {
bool starts_with(const std::string& text, const std::string& prefix) {
  return text.size() >= prefix.size() && text.compare(0, prefix.size(), prefix) == 0;
}

// A local dependency's own dependencies come from its "requires" clause, else from its own dependency file,
// as the dependency installation reads them.
void collect(const fs::path& project, const std::string& target, const repo_deps& deps,
             std::vector<fs::path>& found) {
  for (const auto& [uri, d] : deps.deps) {
    if (!d.partial_remote_uri.empty() || !d.is_local_dep()) continue;
    const std::string in_repo = d.get_in_repo_path();
    const fs::path directory = (project / in_repo).lexically_normal();
    if (std::find(found.begin(), found.end(), directory) != found.end()) continue;
    found.push_back(directory);
    if (d.requirements)
      collect(project, target, *d.requirements, found);
    else
      collect(project, target, read_repo_deps(dependency_file_of(directory), target, in_repo), found);
  }
}
}  // namespace

bool is_own_output(const std::string& project, const std::string& directory, const std::string& file_name) {
  const std::string top = project.empty() || project.back() != '/' ? project + "/" : project;
  // Every build rewrites the synchronisation client's ignore file when it differs; a build from another terminal
  // racing the first one would otherwise wake the live build for nothing. Its temporary is renamed over it.
  if (starts_with(file_name, ".kuzo-tmp.")) return true;
  return starts_with(directory, top + "build/") ||
         (directory == top && (file_name == "build" || file_name == "seafile-ignore.txt"));
}

std::vector<fs::path> local_dependency_directories(const fs::path& project, const std::string& target) {
  std::vector<fs::path> found;
  collect(project, target, read_repo_deps(dependency_file_of(project), target, ""), found);
  return found;
}

bool is_build_output(const fs::path& path, const std::vector<fs::path>& local_dependencies,
                     const std::string& target) {
  for (const auto& directory : local_dependencies) {
    if (any_is_parent_of({directory / "build"}, path)) return true;
  }
  const std::vector<fs::path> elements(path.begin(), path.end());
  for (std::size_t i = 0; i + 1 < elements.size(); ++i) {
    if (elements[i] != "build") continue;
    if (elements[i + 1] == ".kuzostore") return true;
    if (i + 2 < elements.size() && elements[i + 1] == target && elements[i + 2] == "recipe") return true;
  }
  return false;
}

bool calls_for_rebuild(const fs::path& path, const kuzoignore_t& rules, const std::vector<fs::path>& local_dependencies,
                       const std::string& target) {
  if (is_build_output(path, local_dependencies, target)) return false;
  const fs::path relative = path.lexically_relative(rules.project_dir());
  return relative == "." || !rules.is_ignored(relative.native(), path_kind::unknown);
}
}  // namespace lacuret
