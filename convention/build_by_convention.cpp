/*
 * Builds one project from start to end: it lays out the build folders, writes the proxy toolchain,
 * installs the dependencies, chooses between the project's own CMakeLists.txt and an inferred
 * recipe, and finishes with a single CMake run. The order matters, because later steps use what
 * earlier ones return. The write count and the start time are taken before the work they are
 * compared with, the proxy toolchain serves both the dependencies and the project, and the
 * installed dependencies supply exclusions and configuration for the scan.
 */
#include "convention/build_by_convention.hpp"

#include <ostream>

#include "console/log.hpp"
#include "convention/build_tools.hpp"
#include "convention/build_tree.hpp"
#include "convention/cmake_text.hpp"
#include "convention/dependency_build.hpp"
#include "convention/project_layout.hpp"
#include "convention/run_cmake.hpp"
#include "convention/stale_outputs.hpp"
#include "deps/fetch_install_deps.hpp"
#include "qeb/file.hpp"
#include "qeb/file_clock.hpp"
#include "qeb/paths.hpp"

namespace lacuret {
namespace fs = std::filesystem;

namespace {
// The directory's own name, also when written with a trailing separator.
std::string directory_name(fs::path dir) {
  // "a/b/" has an empty last element, so its parent "a/b" is used and gives "b". The check for a
  // relative part leaves a bare "/" alone, whose name is empty.
  if (dir.has_relative_path() && dir.filename().empty()) dir = dir.parent_path();
  return dir.filename().string();
}
}  // namespace

std::vector<std::string> local_dependency_exclusions(const fs::path& project_dir, const repo_deps& deps) {
  std::vector<std::string> rules;
  // Both sides are made canonical so that links and ".." cannot hide that one lies in the other.
  // This throws when a directory does not exist.
  const auto project = fs::canonical(project_dir);
  for (const auto& [uri, dep] : deps.deps) {
    const auto in_repo = dep.get_in_repo_path();
    // Only dependencies that lie in the repository and have no remote uri can get a rule.
    if (!dep.partial_remote_uri.empty() || in_repo.empty()) continue;
    const auto directory = fs::canonical(in_repo);
    // For the project /w/app, /w/app/libs/x becomes "/libs/x". A directory outside, such as /w/x,
    // would come out as "/../x", so it is skipped.
    if (!any_is_parent_of({project}, directory)) continue;
    // Anchored at the project and written as the matcher reads it, however the uri spells the directory.
    rules.push_back("/" + directory.lexically_relative(project).generic_string());
  }
  return rules;
}

bool builds_with_own_cmakelists(const fs::path& project_dir, bool asked, const std::string& how_to_undo) {
  // A marker in the project itself asks what a marker in a sub-directory asks of that directory; CMake tells when
  // the CMakeLists.txt is missing.
  if (const auto marker = use_cmake_marker(project_dir)) {
    log::info() << "Found " << *marker << " in the project directory, building with its CMakeLists.txt (remove "
                << *marker << " to build by conventions )" << std::endl;
    return true;
  }
  std::error_code ec;
  // The link itself is examined, so a CMakeLists.txt that is a dangling link still counts as
  // present. A failed lookup counts as absent, and the caller then generates a recipe even though
  // it was asked not to.
  if (!asked || !fs::exists(fs::symlink_status(project_dir / "CMakeLists.txt", ec))) return false;
  log::info() << "Found CMakelists.txt building with it (remove " << how_to_undo << " to build by conventions )"
              << std::endl;
  return true;
}

void configure_and_build(const fs::path& project_dir, const std::string& target, const fs::path& root_dir,
                         const std::set<std::string>& /*defines*/, std::string build_type, bool generate,
                         std::string generator, std::vector<std::string> cmake_args, bool remote_build,
                         std::optional<std::string> only, std::optional<fs::path> prefix_override, bool install,
                         bool is_dependency, std::optional<unsigned long> jobs, const fs::path& proxy_toolchain,
                         const std::string& dependency_dir_name, std::optional<unsigned long> generated_since,
                         bool install_every_file) {
  // The folder is made with the same arguments that get_build_dir takes next; the two calls have
  // to agree, dependency_dir_name included.
  mk_build_dir(project_dir, target, root_dir, remote_build, dependency_dir_name);
  const auto build_dir = get_build_dir(project_dir, target, root_dir, remote_build, dependency_dir_name);
  const auto sysroot = get_sysroot_dir(target, root_dir, remote_build);
  log::info() << "Compiling " << quoted_path(directory_name(project_dir)) << " for " << target << std::endl;
  // Without an override the sysroot is the prefix, the same choice build_by_convention makes for
  // the proxy toolchain. The moved arguments are spent after this call.
  run_cmake(project_dir, target, proxy_toolchain, build_dir, std::move(build_type), generate, std::move(generator),
            std::move(cmake_args), remote_build, std::move(only), prefix_override ? *prefix_override : sysroot,
            install, is_dependency, jobs, generated_since,
            configure_environment(dependency_build_tools(target, root_dir)), install_every_file);
}

void build_by_convention(build_settings settings) {
  // A reference, not a copy: exclusions added to `settings` further down are seen through `s` when
  // the configuration is merged.
  const auto& s = settings;
  // Whatever this build (and the dependencies it builds) writes from here on decides whether CMake configures.
  const auto generated_since = qeb::file::changed_writes_on_this_thread();
  is_there_file_with_the_same_name_as_build_folder(s.project_dir);
  // The paths are compared as written, so two spellings of one directory make the project count as
  // a dependency, here and for is_dependency below.
  if (s.project_dir == s.root_dir)
    setup_toplevel_project_sysroot(s.project_dir, s.target, s.defines, s.remote_build);
  else
    mk_build_dir(s.project_dir, s.target, s.root_dir, s.remote_build);
  // Before any scan: a source changed from here on is looked at again by the next build.
  const auto target_dir = get_target_dir(s.root_dir, s.target, s.remote_build);
  // Asked for once the folders are laid out, and it may come back empty; then nothing is
  // remembered before the build.
  const auto started = qeb::file::file_system_now(target_dir);
  const auto sysroot = get_sysroot_dir(s.target, s.root_dir, s.remote_build);
  // Has to come before fetch_install_deps, which is given this toolchain for the dependencies.
  const auto proxy = create_proxy_toolchain(s.project_dir, s.target, s.root_dir, s.defines,
                                            s.prefix_override ? *s.prefix_override : sysroot, s.remote_build);
  const repo_deps deps = fetch_install_deps(s.project_dir, s.target, s.root_dir, s.jobs, s.no_refresh, s.defines,
                                            s.build_type, proxy, s.remote_build, convention_install_services());
  // Must happen before the merge below, which reads s.excludes; a rule added later would not reach
  // the scan.
  for (auto& rule : local_dependency_exclusions(s.project_dir, deps)) settings.excludes.push_back(std::move(rule));
  auto config = merge_project_specific_config_with_cli_args(s.use_cmakelists, s.sources, s.excludes, deps.config);

  const bool is_dependency = s.project_dir != s.root_dir;
  // True means that the recipe is inferred. Otherwise the scan and the removal of stale outputs
  // are both skipped, and CMake runs on the project's own file.
  const bool generate =
      !builds_with_own_cmakelists(s.project_dir, config.use_cmakelists, "--use-cmakelists / -u");
  if (generate) {
    log::info() << "scanning project..." << std::endl;
    // Given the canonical project directory, the same form the "/"-anchored dependency rules were
    // made relative to.
    kuzoignore_t ignore(fs::canonical(s.project_dir), config.excludes, s.target,
                        ignore_answers_file(s.project_dir, s.target, s.remote_build));
    // The layout is handed to the callback, so stale outputs are removed there. It captures locals
    // by reference and must not be kept beyond this call.
    infer_project_layout(s.project_dir, config.sources, s.target, s.remote_build, s.org, s.name, deps, ignore,
                         [&](const project_layout_t& layout) {
                           mk_build_dir(s.project_dir, s.target, s.root_dir, s.remote_build);
                           remove_stale_outputs(layout, s.project_dir, target_dir,
                                                get_build_dir(s.project_dir, s.target, s.root_dir, s.remote_build));
                         });
  }
  // Every source changed before `started` was looked at, here and in the local dependencies.
  if (started) remember_sources_looked_at(target_dir, *started);
  // The empty braces leave dependency_dir_name at its default so that generated_since can follow.
  // That count was taken at the very start, so it also covers writes made while the dependencies
  // were installed.
  configure_and_build(s.project_dir, s.target, s.root_dir, s.defines, s.build_type, generate, s.generator,
                      s.cmake_args, s.remote_build, s.only, s.prefix_override, s.install, is_dependency, s.jobs, proxy, {},
                      generated_since);
}
}  // namespace lacuret
