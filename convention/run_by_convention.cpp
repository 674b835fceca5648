#include "convention/run_by_convention.hpp"

#include <ostream>

#include "console/log.hpp"
#include "convention/build_step_failure.hpp"
#include "convention/build_tree.hpp"
#include "convention/tool_child.hpp"
#include "qeb/run_cmd.hpp"

namespace lacuret {
namespace fs = std::filesystem;

void run_by_convention(fs::path project_dir, std::string target, std::vector<std::string> tests,
                       std::string exclude_regex, std::string build_type, std::optional<unsigned long> jobs,
                       bool remote_build) {
  const fs::path home = fs::canonical(project_dir);
  const std::string parallel = "-j" + std::to_string(jobs.value_or(1));
  for (const auto& test : tests) {
    // Started in the build directory by name, not by changing ours: in live mode another thread may be busy.
    const fs::path build_dir = get_build_dir(home, target, remote_build);
    log::debug() << "Runnning : " << test << std::endl;
    log::reset_color();
    const std::string ctest = program_on_path("ctest");
    try {
      // --no-tests=error: a mistyped name or a project without tests must not pass.
      if (test == "all")
        run_cmd_or_throw_in(build_dir, ctest, "--build-config", build_type, "--verbose", parallel,
                            "--exclude-regex", exclude_regex, "--no-tests=error");
      else
        run_cmd_or_throw_in(build_dir, ctest, "--build-config", build_type, "--verbose", parallel,
                            "--exclude-regex", exclude_regex, "--no-tests=error", "--tests-regex", test);
    } catch (const command_failed& failed) {
      throw build_step_failure(failed.what());
    }
  }
}
}  // namespace lacuret
