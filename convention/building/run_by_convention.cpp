#include "convention/building/run_by_convention.hpp"

#include <nlohmann/json.hpp>
#include <iostream>
#include <ostream>

#include "console/log.hpp"
#include "console/spin_loader.hpp"
#include "console/symbols.hpp"
#include "console/termcolor.hpp"
#include "convention/base/build_step_failure.hpp"
#include "convention/base/build_tree.hpp"
#include "convention/base/cmake_cache.hpp"
#include "convention/base/scan_types.hpp"
#include "convention/base/tool_child.hpp"
#include "qeb/run_cmd.hpp"

namespace lacuret {
namespace fs = std::filesystem;

namespace {
// How many tests a CTest run with these words would run; nothing when CTest cannot tell, and the run itself says why.
std::optional<std::size_t> selected_test_count(const fs::path& build_dir, const std::string& ctest,
                                               std::vector<std::string> selection) {
  selection.insert(selection.begin(), "--show-only=json-v1");
  const auto listed = run_tool(ctest, selection, build_dir, true);
  if (listed.status != 0) return std::nullopt;
  const auto list = nlohmann::json::parse(listed.out, nullptr, false);
  if (list.is_discarded() || !list.is_object() || !list.contains("tests") || !list["tests"].is_array())
    return std::nullopt;
  return list["tests"].size();
}

// Names what the tests come from: the project's own CMake build (its CMakeLists.txt at the top, by -u or a marker)
// or the programs the convention makes tests of.
std::string no_test_found(const std::string& test, const std::string& exclude_regex, bool own_cmake_build) {
  const bool everything = test == "all" && exclude_regex.empty();
  std::string line = test == "all" ? "No test" : "No test matching \"" + test + "\"";
  if (!exclude_regex.empty()) line += " that --exclude-test \"" + exclude_regex + "\" leaves in";
  if (own_cmake_build)
    return line + (everything ? " was found: the project's own CMake build defines no test"
                              : " was found among the tests that the project's own CMake build defines");
  line += " was found: tests are the programs under ";
  for (std::size_t i = 0; i < tests_dir.size(); ++i)
    line += tests_dir[i] + "/" + (i + 2 < tests_dir.size() ? ", " : i + 2 == tests_dir.size() ? " or " : "");
  return line;
}

// Runs CTest under the spinner. Its input is /dev/null, never the terminal: a test that reads its input sees its
// end. Quiet, both its streams are kept until it ends, so no line of it meets a frame of the spinner; on failure
// they are shown as CTest wrote them, after the line that says which run failed.
void run_ctest(const fs::path& build_dir, const std::vector<std::string>& words) {
  const bool verbose = log::verbosity > 1;
  std::ostream& status = verbose ? log::nowhere_sink() : std::cout;
  status << termcolor::reset << termcolor::yellow;
  cli_widgets::spin_loader spinner(status);
  spinner.launch();
  const std::vector<std::string> arguments(words.begin() + 1, words.end());
  child_outcome outcome;
  try {
    outcome = run_tool(words.front(), arguments, build_dir, !verbose);
  } catch (...) {
    // A program that cannot start is a failure too: the line must not say "done."
    spinner.stop(std::string(console_symbols::cross_mark()) + " [err] " + command_text(words), true);
    throw;
  }
  if (outcome.status == 0) {
    spinner.stop("done.", false);
    return;
  }
  spinner.stop(std::string(console_symbols::cross_mark()) + " [err] " + command_text(words), true);
  if (!verbose) {
    log::reset_color();
    std::cout << outcome.out << outcome.err << std::flush;
  }
  log::error() << "failed." << std::endl;
  throw build_step_failure(command_text(words));
}

// The build directory was configured for the project directory itself, not for a generated recipe.
bool built_with_own_cmakelists(const fs::path& build_dir, const fs::path& project) {
  const auto source = configured_source_dir(build_dir);
  return source && same_directory(*source, project);
}
}  // namespace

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
    std::vector<std::string> selection{"--build-config", build_type, "--exclude-regex", exclude_regex};
    if (test != "all") selection.insert(selection.end(), {"--tests-regex", test});
    // CTest's own words for it come among its other output, without saying where tests come from.
    if (selected_test_count(build_dir, ctest, selection) == 0u)
      throw build_step_failure(no_test_found(test, exclude_regex, built_with_own_cmakelists(build_dir, home)));
    // --no-tests=error: a mistyped name or a project without tests must not pass.
    std::vector<std::string> words{ctest, "--build-config", build_type, "--verbose", parallel, "--exclude-regex",
                                   exclude_regex, "--no-tests=error"};
    if (test != "all") words.insert(words.end(), {"--tests-regex", test});
    run_ctest(build_dir, words);
  }
}
}  // namespace lacuret
