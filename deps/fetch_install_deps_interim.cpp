#include <stdexcept>

#include "deps/fetch_install_deps.hpp"
#include "deps/read_repo_deps.hpp"

namespace lacuret {
// A project without dependencies needs nothing installed: its own set is the whole answer.
repo_deps fetch_install_deps(const std::filesystem::path& project_dir, const std::string& target,
                             const std::filesystem::path&, std::optional<unsigned long>, bool,
                             const std::set<std::string>&, const std::string&, const std::filesystem::path&, bool) {
  repo_deps deps = read_repo_deps(dependency_file_of(project_dir), target, {});
  if (!deps.deps.empty()) throw std::runtime_error("Installing dependencies is not available yet");
  return deps;
}
}  // namespace lacuret
