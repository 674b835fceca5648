/*
 * Runs the words after "run" as a command and returns the result of run_cmd; when words_after_run
 * yields nothing, the process ends with status 1.
 */
#include "app/dispatch.hpp"
#include "app/run_words.hpp"
#include "console/log.hpp"
#include "qeb/end_process.hpp"
#include "qeb/run_cmd.hpp"

namespace kuzo::cli {
int handle_run(dispatch_context& context) {
  const auto words = words_after_run(context.argc, context.argv);
  if (!words) {
    lacuret::log::reset_color();
    qeb::end_process(1);
  }
  return lacuret::run_cmd(*words);
}
}  // namespace kuzo::cli
