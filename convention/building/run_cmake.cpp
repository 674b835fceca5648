#include "convention/building/run_cmake.hpp"

#include <iostream>
#include <map>
#include <stdexcept>

#include "console/log.hpp"
#include "console/spin_loader.hpp"
#include "console/symbols.hpp"
#include "console/termcolor.hpp"
#include "convention/base/build_step_failure.hpp"
#include "convention/base/build_tree.hpp"
#include "convention/base/cmake_text.hpp"
#include "convention/building/configure_stamp.hpp"
#include "convention/building/eclipse_project.hpp"
#include "convention/recipe/ide_remote_targets.hpp"
#include "convention/building/moved_cache.hpp"
#include "convention/base/tool_child.hpp"
#include "distro/distro.hpp"
#include "qeb/file.hpp"
#include "qeb/job_count.hpp"
#include "qeb/json.hpp"
#include "qeb/owned_folder.hpp"

namespace lacuret {
namespace fs = std::filesystem;

namespace {
const std::string DEFAULT_GENERATOR = "Unix Makefiles";

bool starts_with(const std::string& text, const std::string& prefix) { return text.rfind(prefix, 0) == 0; }

bool ends_with(const std::string& text, const std::string& suffix) {
  return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

bool is_eclipse(const std::string& generator) { return starts_with(generator, "Eclipse"); }

std::string choose_generator(const std::string& given, const fs::path& mapping_file, const std::string& target) {
  if (!given.empty()) return given;
  const auto mapping = qeb::json::read_given<std::map<std::string, std::string>>(
      qeb::file::to_string(mapping_file.string()), "Error in " + mapping_file.string());
  const auto entry = mapping.find(target);
  return entry == mapping.end() ? DEFAULT_GENERATOR : entry->second;
}

// The project directory as the IDE should see it: absolute, and "." without a trailing "/.".
fs::path absolute_project_dir(const fs::path& project_dir) {
  const auto dir = fs::absolute(project_dir);
  return project_dir == "." ? dir.parent_path() : dir;
}

std::string parallel_flag(const std::string& generator, unsigned long jobs) {
  if (ends_with(generator, " Makefiles")) return "-j" + std::to_string(jobs);
  if (starts_with(generator, "Visual")) return "/maxcpucount:" + std::to_string(jobs);
  return "";
}

// The program that builds what `generator` writes, as kuzo finds it on PATH; empty when it knows none.
std::string build_program(const std::string& generator) {
  const std::string name = generator.find("Ninja") != std::string::npos ? "ninja"
                           : ends_with(generator, "Makefiles")            ? "make"
                                                                          : "";
  const std::string found = name.empty() ? name : program_on_path(name);
  return found == name ? std::string() : found;
}

// The collected output of a failed quiet step, as CMake wrote it.
void show_collected(const child_outcome& outcome) {
  log::reset_color();
  std::cout << outcome.out << std::flush;
  std::cout << outcome.err << std::flush;
}

// Everything CMake keeps of a configure, so that the next one starts from nothing, and what the last compiler
// made: a compiler at the same path may be another one (a launcher script's compiler updated in place).
void forget_cmake_cache(const fs::path& build_dir) {
  // From a descriptor of the build folder: a link in it, committed or put there meanwhile, leads nothing out. The
  // walk that finds the folders only reads, and follows no link.
  const qeb::file::owned_folder build(build_dir);
  std::error_code ec;
  std::vector<std::string> made;
  for (fs::recursive_directory_iterator it(build_dir, ec), end; !ec && it != end; it.increment(ec))
    if (it->path().filename() == "CMakeFiles" && it->is_directory(ec) && !it->is_symlink(ec)) {
      made.push_back(it->path().lexically_relative(build_dir).string());
      it.disable_recursion_pending();
    }
  if (ec) throw fs::filesystem_error("cannot remove the CMake cache", build_dir, ec);
  bool removed = build.remove_all("CMakeCache.txt");
  for (const auto& dir : made) removed = removed && build.remove_all(dir);
  if (!removed)
    throw fs::filesystem_error("cannot remove the CMake cache", build_dir,
                               std::error_code(errno, std::generic_category()));
}

std::string failure_line(const std::string& step) {
  return std::string(console_symbols::cross_mark()) + " [err] " + step + ".";
}
// The words of the configure: the project's own first, then kuzo's.
std::vector<std::string> configure_words(const cmake_request& r, const fs::path& source_dir,
                                         const fs::path& proxy_toolchain,
                                         const std::optional<fs::path>& install_prefix, const std::string& generator,
                                         unsigned long job_count) {
  const std::string lib_only = r.is_dependency ? "ON" : "OFF";
  std::vector<std::string> configure{source_dir.string()};
  configure.insert(configure.end(), r.cmake_args.begin(), r.cmake_args.end());
  configure.insert(configure.end(), {"-DHUNTER_JOBS_NUMBER=" + std::to_string(job_count),
                                     "-DCMAKE_TOOLCHAIN_FILE=" + proxy_toolchain.string(),
                                     "-DCMAKE_BUILD_TYPE=" + r.build_type, "-DKUZO_LIB_ONLY=" + lib_only,
                                     "-DQVVK_LIB_ONLY=" + lib_only, "-G", generator});
  if (r.install)
    configure.insert(configure.end(), {"-DCMAKE_INSTALL_PREFIX=" + (install_prefix ? install_prefix->string() : ""),
                                       "-DHUNTER_STATUS_DEBUG=ON"});
  return configure;
}

// Configures when the last configure does not hold for this one, from nothing when what CMake kept of it would
// differ from what this one sets.
void configure_when_needed(const cmake_request& r, const fs::path& build_dir, const std::vector<std::string>& configure,
                           const std::string& generator, const std::string& environment, const std::string& cmake,
                           cli_widgets::spin_loader& spinner) {
  const bool verbose = log::verbosity >= 2;
  std::vector<std::string> command{cmake};
  command.insert(command.end(), configure.begin(), configure.end());
  const bool generated_changed =
      !r.generated_since || qeb::file::changed_writes_on_this_thread() != *r.generated_since;
  // What CMake kept of an earlier configure that this one would not set again goes with the whole cache. A project
  // moved or copied with its build folder always has a reason, the command naming its new place: its cache is set
  // aside, saying so.
  if (const auto afresh = configure_afresh_reason(build_dir, command, environment);
      afresh && !set_aside_cache_made_elsewhere(build_dir)) {
    if (verbose) log::debug() << "configuring afresh: " << *afresh << std::endl;
    forget_cmake_cache(build_dir);
  }
  const auto reason = configure_reason(build_dir, generator, command, environment, generated_changed);
  if (!reason) {
    // Said at -v only: a step that did not run has no line of its own, like every other step left out.
    if (verbose)
      log::debug() << "configure skipped: the command is that of the last configure and no generated file changed"
                   << std::endl;
    return;
  }
  if (verbose) log::debug() << "configuring: " << *reason << std::endl;
  set_aside_cache_of_another_build_program(build_dir, build_program(generator));
  forget_configure(build_dir);
  spinner.launch();
  const auto configured = run_tool(cmake, configure, build_dir, !verbose);
  if (configured.status != 0) {
    spinner.stop(failure_line("configuring"), true);
    if (!verbose) show_collected(configured);
    throw build_step_failure("configure failed in " + build_dir.string());
  }
  remember_configure(build_dir, command, environment);
  spinner.stop(std::string(console_symbols::check_mark()) + " [ok] configured.", false);
}

// Builds, or installs, what the configure made.
void build_configured(const cmake_request& r, const fs::path& build_dir, const std::string& generator,
                      unsigned long job_count, const std::string& cmake, cli_widgets::spin_loader& spinner) {
  const bool verbose = log::verbosity >= 2;
  spinner.text = L"compiling";
  spinner.launch();
  std::vector<std::string> build{"--build", build_dir.string(), "--config", r.build_type};
  if (r.install)
    build.insert(build.end(), {"--target", "install"});
  else if (r.only)
    build.insert(build.end(), {"--target", *r.only});
  // An empty word after "--" is a file name to Ninja and make: both fail on it. CMake hands its own job count to
  // every other generator.
  if (const auto flag = parallel_flag(generator, job_count); !flag.empty())
    build.insert(build.end(), {"--", flag});
  else if (r.jobs)
    build.insert(build.end(), {"--parallel", std::to_string(*r.jobs)});

  // Started in the project by name: in live mode another thread may be busy while the build runs. CMake's install
  // leaves a file whose time matches its source's alone, whatever its content: told to, it copies every one.
  const auto built = run_tool(cmake, build, fs::canonical(r.project_dir), !verbose,
                              r.install && r.install_every_file ? std::vector<std::string>{"CMAKE_INSTALL_ALWAYS=1"}
                                                                : std::vector<std::string>{});
  if (built.status != 0) {
    spinner.stop(failure_line("building"), true);
    if (!verbose) show_collected(built);
    throw build_step_failure("build failed in " + build_dir.string());
  }
  spinner.stop(std::string(console_symbols::check_mark()) + " [ok] built.", false);
}
}  // namespace

void run_cmake(const cmake_request& r, const fs::path& build_dir, const fs::path& proxy_toolchain,
               const std::optional<fs::path>& install_prefix, const std::string& environment) {
  log::debug() << "toolchain file : " << quoted_path(proxy_toolchain.string()) << std::endl;
  log::reset_color();
  // Without -j, Makefiles and Visual Studio get the count fitting this machine; other generators their own default.
  const unsigned long job_count = r.jobs ? *r.jobs : qeb::machine_job_count(std::nullopt);
  const fs::path source_dir = get_cmakelists_dir(r.project_dir, r.target, r.remote_build, r.generate);

  // Looked up first, so a distribution without "environments" fails even when a generator is given.
  const fs::path mapping_file = fs::path(distro::target_dir_from_tool("environments")) / "build_engine_mapping.json";
  const std::string generator = choose_generator(r.generator, mapping_file, r.target);
  const fs::path ide_source_dir = absolute_project_dir(r.project_dir);
  // The project's own CMakeLists.txt is never edited: a second configure would meet the targets twice.
  if (r.generate)
    set_remote_targets(source_dir / "CMakeLists.txt",
                       is_eclipse(generator) ? std::optional<fs::path>(ide_source_dir) : std::nullopt);

  std::ostream& status = log::verbosity >= 2 ? log::nowhere_sink() : std::cout;
  status << termcolor::reset << termcolor::yellow;
  cli_widgets::spin_loader spinner(status);
  spinner.text = L"configuring";
  const auto configure = configure_words(r, source_dir, proxy_toolchain, install_prefix, generator, job_count);
  // Looked up once: the build runs the CMake that configured.
  const std::string cmake = program_on_path("cmake");
  configure_when_needed(r, build_dir, configure, generator, environment, cmake, spinner);

  if (is_eclipse(generator))
    eclipse_parser::change_linkedResources_project_eclipse(build_dir / ".project", ide_source_dir.string());
  build_configured(r, build_dir, generator, job_count, cmake, spinner);
}
}  // namespace lacuret
