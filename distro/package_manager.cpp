#include <boost/process/args.hpp>
#include <boost/process/child.hpp>
#include <boost/process/exception.hpp>
#include <boost/process/io.hpp>

#include "console/log.hpp"
#include "distro/installers.hpp"
#include "qeb/search_path.hpp"
#include "web/http.hpp"

namespace lacuret::distro::detail {
namespace bp = boost::process;

void install_with_package_manager(const std::string& program, const std::string& prompt, const std::string& command) {
  const auto directories = qeb::search_path::path_directories();
  if (!qeb::search_path::detail::search_path(program, directories).empty()) return;
  log::info() << prompt << std::flush;

  // Split at blanks, without empty words: sudo must not receive an empty argument.
  std::vector<std::string> words;
  for (const auto& word : zzqt::util::split(command, ' '))
    if (!word.empty()) words.push_back(word);
  const auto executable = qeb::search_path::detail::search_path(words.front(), directories);
  if (executable.empty())
    throw bp::process_error(std::make_error_code(std::errc::no_such_file_or_directory),
                            "Cannot start " + words.front());
  // The standard streams stay the program's own, so sudo can ask for the password; the status is not
  // examined, as the tool may already be good enough.
  bp::child child(executable.string(), bp::args(std::vector<std::string>(words.begin() + 1, words.end())),
                  bp::std_in < stdin, bp::std_out > stdout, bp::std_err > stderr);
  child.wait();
}
}  // namespace lacuret::distro::detail
