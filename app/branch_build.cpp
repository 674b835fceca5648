#include <filesystem>

#include "app/dispatch.hpp"
#include "app/project_root_check.hpp"
#include "app/remote_words.hpp"
#include "cloud/authentication_agent.hpp"
#include "cloud/remote_job.hpp"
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
    qeb::end_process(1);
  }
  const std::filesystem::path project = std::filesystem::canonical(after->front());
  refuse_file_system_root(project);
  std::filesystem::current_path(project);
  lacuret::file_synchronization::create_or_remove_seafile_ignore(o.sync_build, project, o.target);

  authentication_agent agent;
  agent.connect();
  remote_job job(agent, o.target, project, o.sync_build, o.force_upgrade, remote_job_size(o.jobs), false);
  job.live = o.monitor;
  return job.run(build_forwarded_words(context.argc, context.argv));
}
}  // namespace kuzo::cli
