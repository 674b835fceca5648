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

void build_dep_by_convention(const fs::path& dep_dir, const std::string& target, const fs::path& root_dir,
                             bool use_cmakelists, repo_deps& deps, std::set<fs::path> sources,
                             std::vector<std::string> excludes, std::optional<unsigned long> jobs, bool /*no_refresh*/,
                             const std::set<std::string>& defines, std::string build_type, std::string org,
                             std::string name, fs::path sysroot, bool install, fs::path toolchain, bool remote_build,
                             const std::string& build_dir_name) {
  // Its recipe and ignore store are written in its own folder, which other projects requiring it share.
  const auto building = hold_build_folder(dep_dir, target, remote_build, name);
  // Whatever this build writes from here on decides whether CMake configures it again.
  const auto generated_since = qeb::file::changed_writes_on_this_thread();
  const bool is_dependency = dep_dir != root_dir;
  mk_build_dir(dep_dir, target, root_dir, remote_build, build_dir_name);
  const fs::path proxy =
      create_proxy_toolchain(dep_dir, target, root_dir, defines, sysroot, remote_build, toolchain, build_dir_name);
  auto config =
      merge_project_specific_config_with_cli_args(use_cmakelists, std::move(sources), std::move(excludes), deps.config);
  const bool generate = !builds_with_own_cmakelists(dep_dir, config.use_cmakelists, "{ \"u\" : true }");
  bool stale = false;
  if (generate) {
    log::info() << "scanning dependency..." << std::endl;
    kuzoignore_t ignore(fs::canonical(dep_dir), config.excludes, target,
                        ignore_answers_file(dep_dir, target, remote_build));
    infer_project_layout(dep_dir, config.sources, target, remote_build, org, name, deps, ignore,
                         [&](const project_layout_t& layout) {
                           stale = remove_stale_outputs(
                               layout, dep_dir, get_target_dir(root_dir, target, remote_build),
                               get_build_dir(dep_dir, target, root_dir, remote_build, build_dir_name));
                         });
  }
  // A source changed with an old time may be one the install copies (a header): every file is copied then.
  configure_and_build(dep_dir, target, root_dir, defines, std::move(build_type), generate, "", {}, remote_build,
                      std::nullopt, sysroot, install, is_dependency, jobs, proxy, build_dir_name, generated_since,
                      stale);
}

dep_install_services convention_install_services() {
  dep_install_services services;
  services.build_dep = build_dep_by_convention;
  services.transform_ignore_line = get_transformed_line_from_qvvvkignore;
  services.build_tools = dependency_build_tools;
  return services;
}
}  // namespace lacuret
