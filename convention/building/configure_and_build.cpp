/*
 * Chooses between a project's own CMakeLists.txt and a generated recipe, and runs one CMake
 * configure and build. The dependency build asks builds_with_own_cmakelists first and passes the
 * negated answer on as the request's generate flag. configure_and_build then prepares the build
 * folder and hands run_cmake the paths, the prefix and a text describing the build tools.
 */
#include "convention/building/configure_and_build.hpp"

#include <ostream>

#include "console/log.hpp"
#include "convention/base/build_tree.hpp"
#include "convention/base/cmake_text.hpp"
#include "convention/building/build_tools.hpp"
#include "convention/building/run_cmake.hpp"
#include "convention/scan/project_scan.hpp"

namespace lacuret {
namespace fs = std::filesystem;

namespace {
// The directory's own name, also when written with a trailing separator.
std::string directory_name(fs::path dir) {
  // A path such as "libs/foo/" has an empty filename, so its parent "libs/foo" yields "foo"; "/"
  // has no relative part and stays as it is.
  if (dir.has_relative_path() && dir.filename().empty()) dir = dir.parent_path();
  return dir.filename().string();
}
}  // namespace

bool builds_with_own_cmakelists(const fs::path& project_dir, bool asked, const std::string& how_to_undo) {
  // A marker in the project itself asks what a marker in a sub-directory asks of that directory; CMake tells when
  // the CMakeLists.txt is missing.
  if (const auto marker = use_cmake_marker(project_dir)) {
    log::info() << "Found " << *marker << " in the project directory, building with its CMakeLists.txt (remove "
                << *marker << " to build by conventions )" << std::endl;
    return true;
  }
  std::error_code ec;
  // The link itself is examined, not its target, so a dangling CMakeLists.txt link still counts as
  // present.
  if (!asked || !fs::exists(fs::symlink_status(project_dir / "CMakeLists.txt", ec))) return false;
  log::info() << "Found CMakelists.txt building with it (remove " << how_to_undo << " to build by conventions )"
              << std::endl;
  return true;
}

void configure_and_build(const cmake_request& request, const fs::path& root_dir, const fs::path& proxy_toolchain,
                         const std::optional<fs::path>& prefix_override, const std::string& dependency_dir_name) {
  const auto& r = request;
  mk_build_dir(r.project_dir, r.target, root_dir, r.remote_build, dependency_dir_name);
  const auto build_dir = get_build_dir(r.project_dir, r.target, root_dir, r.remote_build, dependency_dir_name);
  const auto sysroot = get_sysroot_dir(r.target, root_dir, r.remote_build);
  log::info() << "Compiling " << quoted_path(directory_name(r.project_dir)) << " for " << r.target << std::endl;
  // The tools are worked out anew on each call, from root_dir's option files even when a
  // dependency is built.
  run_cmake(r, build_dir, proxy_toolchain, prefix_override ? *prefix_override : sysroot,
            configure_environment(dependency_build_tools(r.target, root_dir)));
}
}  // namespace lacuret
