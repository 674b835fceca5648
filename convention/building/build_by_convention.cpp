#include "convention/building/build_by_convention.hpp"

#include <ostream>

#include "console/log.hpp"
#include "convention/building/build_tools.hpp"
#include "convention/building/configure_and_build.hpp"
#include "convention/base/build_tree.hpp"
#include "convention/base/cmake_text.hpp"
#include "convention/building/dependency_build.hpp"
#include "convention/recipe/project_layout.hpp"
#include "convention/building/run_cmake.hpp"
#include "convention/building/stale_outputs.hpp"
#include "deps/fetch_install_deps.hpp"
#include "qeb/file.hpp"
#include "qeb/file_clock.hpp"
#include "qeb/paths.hpp"

namespace lacuret {
namespace fs = std::filesystem;


std::vector<std::string> local_dependency_exclusions(const fs::path& project_dir, const repo_deps& deps) {
  std::vector<std::string> rules;
  const auto project = fs::canonical(project_dir);
  for (const auto& [uri, dep] : deps.deps) {
    const auto in_repo = dep.get_in_repo_path();
    if (!dep.partial_remote_uri.empty() || in_repo.empty()) continue;
    const auto directory = fs::canonical(in_repo);
    if (!any_is_parent_of({project}, directory)) continue;
    // Anchored at the project and written as the matcher reads it, however the uri spells the directory.
    rules.push_back("/" + directory.lexically_relative(project).generic_string());
  }
  return rules;
}

void build_by_convention(build_settings settings) {
  const auto& s = settings;
  // Whatever this build (and the dependencies it builds) writes from here on decides whether CMake configures.
  const auto generated_since = qeb::file::changed_writes_on_this_thread();
  is_there_file_with_the_same_name_as_build_folder(s.project_dir);
  if (s.project_dir == s.root_dir)
    setup_toplevel_project_sysroot(s.project_dir, s.target, s.defines, s.remote_build);
  else
    mk_build_dir(s.project_dir, s.target, s.root_dir, s.remote_build);
  // Before any scan: a source changed from here on is looked at again by the next build.
  const auto target_dir = get_target_dir(s.root_dir, s.target, s.remote_build);
  const auto started = qeb::file::file_system_now(target_dir);
  const auto sysroot = get_sysroot_dir(s.target, s.root_dir, s.remote_build);
  const auto proxy = create_proxy_toolchain(s.project_dir, s.target, s.root_dir, s.defines,
                                            s.prefix_override ? *s.prefix_override : sysroot, s.remote_build);
  const repo_deps deps = fetch_install_deps(s.project_dir, s.target, s.root_dir, s.jobs, s.no_refresh, s.defines,
                                            s.build_type, proxy, s.remote_build, convention_install_services());
  for (auto& rule : local_dependency_exclusions(s.project_dir, deps)) settings.excludes.push_back(std::move(rule));
  auto config = merge_project_specific_config_with_cli_args(s.use_cmakelists, s.sources, s.excludes, deps.config);

  const bool is_dependency = s.project_dir != s.root_dir;
  const bool generate =
      !builds_with_own_cmakelists(s.project_dir, config.use_cmakelists, "--use-cmakelists / -u");
  if (generate) {
    log::info() << "scanning project..." << std::endl;
    const auto layout = infer_project_layout({.project = s.project_dir,
                                              .sources = config.sources,
                                              .target = s.target,
                                              .remote = s.remote_build,
                                              .org = s.org,
                                              .name = s.name,
                                              .deps = deps},
                                             config.excludes);
    // A step of its own, once the recipe and the build folder are in place: the outputs of sources changed where
    // the build tool does not look go before it builds.
    mk_build_dir(s.project_dir, s.target, s.root_dir, s.remote_build);
    remove_stale_outputs(layout, s.project_dir, target_dir,
                         get_build_dir(s.project_dir, s.target, s.root_dir, s.remote_build));
  }
  // Every source changed before `started` was looked at, here and in the local dependencies.
  if (started) remember_sources_looked_at(target_dir, *started);
  configure_and_build({.project_dir = s.project_dir,
                       .target = s.target,
                       .build_type = s.build_type,
                       .generate = generate,
                       .generator = s.generator,
                       .cmake_args = s.cmake_args,
                       .remote_build = s.remote_build,
                       .only = s.only,
                       .install = s.install,
                       .is_dependency = is_dependency,
                       .jobs = s.jobs,
                       .generated_since = generated_since},
                      s.root_dir, proxy, s.prefix_override);
}
}  // namespace lacuret
