#include <filesystem>
#include <iostream>

#include "app/dispatch.hpp"
#include "app/local_build_prelude.hpp"
#include "app/process_main.hpp"
#include "app/project_root_check.hpp"
#include "cloud/seafile_ignore.hpp"
#include "console/log.hpp"
#include "convention/building/build_by_convention.hpp"
#include "convention/building/build_folder_lock.hpp"
#include "convention/scan/build_settings.hpp"
#include "convention/ignore/ignore_rules.hpp"
#include "convention/live/live_build.hpp"
#include "convention/building/run_by_convention.hpp"
#include "distro/distro.hpp"
#include "qeb/job_count.hpp"
#include "qeb/process_globals.hpp"

namespace kuzo::cli {
namespace fs = std::filesystem;

int handle_local_build(dispatch_context& context) {
  const options_t& o = context.cli.options;
  if (context.distro_mode != "all") {
    if (!confirm_full_tool_set(std::cin)) {
      // Reporting success here would let a machine without standard input pass without building anything.
      lacuret::log::error() << DECLINED_TOOL_SET << std::endl;
      lacuret::log::reset_color();
      return 1;
    }
    context.distro_mode = "all";
    lacuret::distro::prepare("all");
    lacuret::distro::ship_all(o.target, "all");
  }

  lacuret::distro::check_target(o.target);
  auto sources = lacuret::to_path_set(o.sources);
  refuse_file_system_root(fs::canonical(o.dir));
  fs::current_path(o.dir);
  const fs::path project_dir = fs::current_path();
  std::vector<std::string> excludes;
  for (const auto& value : o.excludes) excludes.push_back(lacuret::get_transformed_line_from_qvvvkignore(value, "."));
  lacuret::file_synchronization::create_or_remove_seafile_ignore(o.sync_build, project_dir, o.target);
  // Set only when -j is given: without it each generator keeps its own default (Ninja's is two more compilers
  // than cores).
  const std::optional<unsigned long> jobs =
      o.jobs ? std::optional<unsigned long>(qeb::machine_job_count(o.jobs)) : std::nullopt;

  const lacuret::build_settings settings({.project_dir = ".",
                                          .target = o.target,
                                          .root_dir = ".",
                                          .use_cmakelists = o.use_cmakelists,
                                          .sources = std::move(sources),
                                          .excludes = std::move(excludes),
                                          .generator = o.generator,
                                          .cmake_args = context.cli.cmake_words,
                                          .jobs = jobs,
                                          .no_refresh = o.no_refresh,
                                          .build_type = o.config,
                                          .remote_build = lacuret::is_remote_build,
                                          .monitor = o.monitor,
                                          .only = o.only,
                                          .defines = context.cli.defines});

  // Reads the options when it runs, so a live rebuild tests with the same request.
  const auto run_requested_tests = [&o] {
    if (o.tests.empty()) return;
    lacuret::run_by_convention(".", o.target, o.tests, o.exclude_test, o.config, qeb::machine_job_count(o.jobs),
                               lacuret::is_remote_build);
  };

  if (o.monitor) {
    ctrl_c_ends_the_session();
    lacuret::live_build_by_convention(settings, run_requested_tests);
    return 0;
  }
  // The tests run what the build made: another kuzo waits until they are done too.
  const auto building =
      lacuret::hold_build_folder(".", o.target, lacuret::is_remote_build, project_dir.filename().string());
  lacuret::build_by_convention(settings);
  run_requested_tests();
  return 0;
}
}  // namespace kuzo::cli
