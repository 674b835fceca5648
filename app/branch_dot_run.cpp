/*
 * Sends the words after .run to a remote job in the current directory, ending with status 1 when
 * words_after finds none.
 */
#include <filesystem>

#include "app/dispatch.hpp"
#include "app/online_services.hpp"
#include "app/remote_words.hpp"
#include "console/log.hpp"
#include "qeb/end_process.hpp"

namespace kuzo::cli {
int handle_dot_run(dispatch_context& context) {
  const options_t& o = context.cli.options;
  const std::filesystem::path project = std::filesystem::current_path();
  const auto after = words_after(context.argc, context.argv, ".run");
  if (!after) {
    lacuret::log::reset_color();
    qeb::end_process(1);
  }
  // The false stands where build passes its monitor option, so that option has no effect here.
  return online_services().run_remote_job({o.target, project, o.sync_build, o.force_upgrade,
                                            remote_job_size(o.jobs), false, dot_run_forwarded_words(*after)});
}
}  // namespace kuzo::cli
