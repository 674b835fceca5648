/*
 * Turns the client's textual status report into a seaf_status for one library. get_status runs the
 * status command and passes its output to read_status, which picks the library's line and splits
 * it with a regular expression. is_synchronized sits on top and reduces the outcome to a yes or
 * no.
 */
#include "cloud/seaf_status.hpp"

#include <boost/regex.hpp>
#include <sstream>
#include <stdexcept>

#include "cloud/seaf_client.hpp"
#include "console/log.hpp"

namespace lacuret::file_synchronization {
namespace {
// Compiled at the first call and shared afterwards. White space must follow the status word even
// when no progress does: "docs downloading 12.5%" yields "downloading" and "12.5%", while "docs
// synchronized" matches only with a trailing blank or tab.
const boost::regex& status_line_pattern() {
  static const boost::regex pattern(R"(^(?<lib_name>[\w\-_]+)\s+(?<status>[\w\-_]+)\s+(?<progress>[\w\-_%\.]+)?)",
                                    boost::regex::perl);
  return pattern;
}
}  // namespace

seaf_status read_status(const std::string& output, const std::string& library_name) {
  std::istringstream lines(output);
  std::string line;
  bool found = false;
  while (std::getline(lines, line)) {
    if (line.rfind(library_name, 0) == 0) {
      found = true;
      break;
    }
  }
  if (!found) {
    log::debug() << "File synchronization status for library " << library_name << " not found" << std::endl;
    // A library that is not listed is an ordinary answer, unlike a line that cannot be split,
    // which raises.
    return {library_name, "unknown status", ""};
  }
  boost::smatch match;
  if (!boost::regex_search(line, match, status_line_pattern()))
    throw std::runtime_error("File synchronization status for library " + library_name +
                             " has unexpected format: " + line);
  return {library_name, match["status"].str(), match["progress"].matched ? match["progress"].str() : ""};
}

seaf_status get_status(const sync_config& config) {
  return read_status(run_command_return_stdout(status_command(config)), config.library_name);
}

bool is_synchronized(const sync_config& config) {
  try {
    const seaf_status status = get_status(config);
    return status.lib_name == config.library_name && status.status.rfind("synchronized", 0) == 0;
  } catch (...) {
    return false;
  }
}
}  // namespace lacuret::file_synchronization
