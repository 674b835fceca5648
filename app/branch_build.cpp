/*
 * Runs a build remotely: it settles the project directory, makes it current, updates the ignore
 * file and hands the job to the online services.
 */
#include <filesystem>

#include "app/dispatch.hpp"
#include "app/online_services.hpp"
#include "app/process_main.hpp"
#include "app/project_root_check.hpp"
#include "app/remote_words.hpp"
#include "cloud/seafile_ignore.hpp"
#include "console/log.hpp"
#include "qeb/end_process.hpp"

namespace kuzo::cli {
int handle_build(dispatch_context& context) {
  const options_t& o = context.cli.options;
  const auto after = words_after(context.argc, context.argv, "build");
  if (!after) {
    lacuret::log::error() << "Please provide the directory you want to build, e.g. `kuzo build .`  " << std::endl;
    lacuret::log::reset_color();
    // The lines below read after without another test, so this call must not return.
    qeb::end_process(1);
  }
  // Resolves "." and links to an absolute path, so the root check sees the real directory; a path
  // that does not exist throws.
  const std::filesystem::path project = std::filesystem::canonical(after->front());
  refuse_file_system_root(project);
  std::filesystem::current_path(project);
  lacuret::file_synchronization::create_or_remove_seafile_ignore(o.sync_build, project, o.target);

  if (o.monitor) ctrl_c_ends_the_session();
  return online_services().run_remote_job({o.target, project, o.sync_build, o.force_upgrade,
                                            remote_job_size(o.jobs), o.monitor,
                                            build_forwarded_words(context.argc, context.argv)});
}
}  // namespace kuzo::cli
