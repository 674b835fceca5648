/*
 * Builds one dependency inside the top-level project's build tree while holding the lock on the
 * dependency's own folder. The proxy toolchain is written first, then the merged settings decide
 * between the dependency's CMakeLists.txt and a generated recipe; only the latter needs a scan and
 * a removal of stale outputs. Everything ends in configure_and_build, and
 * convention_install_services offers this build as a callback to the dependency installation.
 */
#include "convention/building/dependency_build.hpp"

#include <ostream>

#include "console/log.hpp"
#include "convention/base/build_tree.hpp"
#include "convention/building/build_folder_lock.hpp"
#include "convention/building/build_tools.hpp"
#include "convention/building/configure_and_build.hpp"
#include "convention/building/stale_outputs.hpp"
#include "convention/ignore/ignore_rules.hpp"
#include "convention/ignore/kuzoignore.hpp"
#include "convention/recipe/project_layout.hpp"
#include "convention/scan/build_settings.hpp"
#include "qeb/file.hpp"
#include "qeb/paths.hpp"

namespace lacuret {
namespace fs = std::filesystem;

// r.sysroot goes both to the proxy toolchain and to configure_and_build as the prefix override.
// The request names no generator and no single CMake target, so the target's own generator is
// used.
void build_dep_by_convention(const dep_build_request& request, repo_deps& deps) {
  const auto& r = request;
  // Its recipe and ignore store are written in its own folder, which other projects requiring it share.
  const auto building = hold_build_folder(r.dep_dir, r.target, r.remote_build, r.name);
  // Whatever this build writes from here on decides whether CMake configures it again.
  const auto generated_since = qeb::file::changed_writes_on_this_thread();
  mk_build_dir(r.dep_dir, r.target, r.root_dir, r.remote_build, r.build_dir_name);
  // Has to come after generated_since is read: a proxy file rewritten before that reading would
  // not count as a change, and the configure could be skipped.
  const fs::path proxy = create_proxy_toolchain(r.dep_dir, r.target, r.root_dir, r.defines, r.sysroot, r.remote_build,
                                                r.toolchain, r.build_dir_name);
  // From here on config holds the settings to use, as it joins those of the request with those in
  // deps; r.sources and r.excludes alone would miss the latter.
  auto config = merge_project_specific_config_with_cli_args(r.use_cmakelists, r.sources, r.excludes, deps.config);
  // With use_cmakelists set but no CMakeLists.txt and no marker, the answer is false and the
  // recipe is generated after all.
  const bool generate = !builds_with_own_cmakelists(r.dep_dir, config.use_cmakelists, "{ \"u\" : true }");
  // Stays false for a dependency with its own CMakeLists.txt, which therefore never asks for every
  // file to be installed again.
  bool stale = false;
  if (generate) {
    log::info() << "scanning dependency..." << std::endl;
    const auto layout = infer_project_layout({.project = r.dep_dir,
                                              .sources = config.sources,
                                              .target = r.target,
                                              .remote = r.remote_build,
                                              .org = r.org,
                                              .name = r.name,
                                              .deps = deps},
                                             config.excludes);
    // Needs the layout just inferred, and runs before CMake so that the build starts without the
    // outputs it removes.
    stale = remove_stale_outputs(layout, r.dep_dir, get_target_dir(r.root_dir, r.target, r.remote_build),
                                 get_build_dir(r.dep_dir, r.target, r.root_dir, r.remote_build, r.build_dir_name));
  }
  // A source changed with an old time may be one the install copies (a header): every file is copied then.
  configure_and_build({.project_dir = r.dep_dir,
                       .target = r.target,
                       .build_type = r.build_type,
                       .generate = generate,
                       .remote_build = r.remote_build,
                       .install = r.install,
                       .is_dependency = r.dep_dir != r.root_dir,
                       .jobs = r.jobs,
                       .generated_since = generated_since,
                       .install_every_file = stale},
                      r.root_dir, proxy, r.sysroot, r.build_dir_name);
}

dep_install_services convention_install_services() {
  dep_install_services services;
  services.build_dep = build_dep_by_convention;
  services.transform_ignore_line = get_transformed_line_from_qvvvkignore;
  // The same function configure_and_build calls, so the installation and the configure describe
  // the tools alike.
  services.build_tools = dependency_build_tools;
  return services;
}
}  // namespace lacuret
