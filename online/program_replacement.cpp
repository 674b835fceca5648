#include <boost/process/args.hpp>
#include <boost/process/child.hpp>
#include <boost/process/env.hpp>
#include <boost/process/environment.hpp>
#include <boost/process/exe.hpp>

#include <cstdlib>
#include <stdexcept>

#include "cloud/seaf_runner.hpp"
#include "console/log.hpp"
#include "online/remote_job.hpp"
#include "qeb/file.hpp"
#include "qeb/process_globals.hpp"
#include "web/sha1.hpp"

namespace kuzo::cli {
namespace fs = std::filesystem;
namespace bp = boost::process;

namespace {
// The program that a source tree builds for target, built by the tree's own builder.
fs::path built_from_source_tree(const fs::path& tree, const std::string& target) {
  const fs::path builder = tree / "ancestral" / "linux" / "bin" / "kuzo";
  if (!fs::exists(builder))
    throw std::runtime_error(
        "Replacing kuzo remotely requires either running the command from the kuzo-labs/cli sources or providing a "
        "path to a compatible kuzo in " +
        std::string(FORCE_REMOTE_KUZO));
  bp::environment environment = boost::this_process::environment();
  environment.erase(FORCE_REMOTE_KUZO);
  bp::child child(bp::exe = builder.string(), bp::args = {"build", tree.string(), "-t", target}, bp::env = environment);
  child.wait();
  if (child.exit_code() != 0) throw std::runtime_error("Couldn't build a kuzo for the remote target" + target);
  return tree / "build" / target / "bin" / "src" / "kuzo";
}

}  // namespace

void remote_job::force_remote_kuzo(const std::string& target) {
  const char* raw = std::getenv(FORCE_REMOTE_KUZO);
  const std::string value = raw != nullptr ? raw : "";
  lacuret::log::info() << "Upgrading remote kuzo to " << value << std::endl;

  fs::path program = value;
  if (fs::is_directory(value))
    program = target.rfind("linux", 0) == 0 ? CURRENT_KUZO_BINARY : built_from_source_tree(value, target);

  const std::string digits = sha1::to_hex(sha1::hash(qeb::file::to_string(program.string())));
  uploaded_program = is_a_windows_job() ? "C:\\" + digits + ".exe" : "/usr/local/bin/" + digits;

  // A copy over a program that is running would fail on the node: stop whatever runs it first.
  cancel_remote_command({}, "");

  // Through the same configuration as ssh, so that the copy takes the proxy too.
  write_ssh_config();
  const auto copy = scp_words(private_key_path_for_remote_job(), program, uploaded_program);
  if (detail::run_ssh(copy, lacuret::file_synchronization::command_text(copy), node_streams()) != 0)
    throw std::runtime_error("Impossible to replace the remote kuzo");
  if (!is_a_windows_job() &&
      remote_command(private_key_path_for_remote_job(), {"chmod", "+x", uploaded_program}, nullptr) != 0)
    throw std::runtime_error("Impossible to make remote kuzo executable");
}
}  // namespace kuzo::cli
