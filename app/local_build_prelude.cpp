#include "app/local_build_prelude.hpp"

#include <unistd.h>

#include <istream>
#include <ostream>

#include "console/log.hpp"

namespace kuzo::cli {
const char* const DECLINED_TOOL_SET =
    "Nothing was built: a local build needs the full tool set. Answer y, or run with --distro-install all.";

bool confirm_full_tool_set(std::istream& answers) {
  lacuret::log::info() << "By default kuzo installs a subset of the build tools to build remotely on kuzonet. For "
                          "local builds you can install them locally. This will download 7GB. \n Confirmation with "
                          ": [y]es ";
  lacuret::log::reset_color();
  std::string word;
  answers >> word;
  // A typed answer ends its line on the terminal; a piped or missing one does not.
  if (!::isatty(STDIN_FILENO)) lacuret::log::info() << std::endl;
  return !word.empty() && (word.front() == 'y' || word.front() == 'Y');
}
}  // namespace kuzo::cli
