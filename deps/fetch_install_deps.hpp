#pragma once
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "deps/repo_deps.hpp"
#include "deps/resolve_reference.hpp"
#include "web/git_credentials.hpp"

namespace lacuret {
// One dependency to configure, build and install in build/<target>/deps/<build_dir_name> of the top-level project
// `root_dir`, from its sources in `dep_dir`.
struct dep_build_request {
  std::filesystem::path dep_dir{};
  std::string target{};
  std::filesystem::path root_dir{};
  bool use_cmakelists = false;
  std::set<std::filesystem::path> sources{};
  std::vector<std::string> excludes{};
  std::optional<unsigned long> jobs{};
  bool no_refresh = false;
  std::set<std::string> defines{};
  std::string build_type{};
  std::string org{};
  std::string name{};
  std::filesystem::path sysroot{};
  bool install = true;
  std::filesystem::path toolchain{};
  bool remote_build = false;
  std::string build_dir_name{};
};
// Builds one dependency (the build by convention of a dependency, handed down by the build driver, which sits above
// this library); `deps` is the dependency's own set, already installed.
using build_dep_fn = std::function<void(const dep_build_request& request, repo_deps& deps)>;
// Rewrites one ignore-file line as the project-relative rule of the directory base.
using ignore_line_fn = std::function<std::string(std::string line, const std::filesystem::path& base)>;

// What a dependency is built with besides the build's settings, as texts compared whole: the toolchain and the
// project's option files its configure reads, the compilers they name, and the variables CMake reads from the
// environment at a first configure.
struct build_tools_t {
  std::string toolchain;
  std::string compiler;
  std::string environment;  // one NAME=value line per variable set, NAME alone for one unset
};
using build_tools_fn = std::function<build_tools_t(const std::string& target, const std::filesystem::path& root_dir)>;

// What the installation needs from above and from the user's environment.
struct dep_install_services {
  build_dep_fn build_dep;
  ignore_line_fn transform_ignore_line;
  build_tools_fn build_tools;  // none: only the settings count
  std::function<std::vector<auth_t>()> credentials = load_authentication_data;
  github_roots roots = public_github_roots();
};

// The build context handed down unchanged through the whole dependency graph.
struct dep_install_context {
  std::string target;
  std::filesystem::path root_dir;  // the top-level project, whose sysroot receives every dependency
  std::optional<unsigned long> jobs;
  bool no_refresh = false;
  const std::set<std::string>& defines;
  std::string build_type;
  std::filesystem::path proxy;  // the top-level proxy toolchain
  bool remote_build = false;
  const dep_install_services& services;
};

// What one installation has met so far: the dependencies being installed (to refuse a cycle), the commit each
// repository was required at, and the names of the build directories and CMake packages handed out.
struct install_walk;

// Reads the project's dependency file, installs every dependency (depth first) into the target's sysroot and
// returns the project's set extended with everything installed on the way.
repo_deps fetch_install_deps(const std::filesystem::path& project_dir, const std::string& target,
                             const std::filesystem::path& root_dir, std::optional<unsigned long> jobs, bool no_refresh,
                             const std::set<std::string>& defines, const std::string& build_type,
                             const std::filesystem::path& proxy, bool remote_build,
                             const dep_install_services& services);

// Installs one dependency (completing its settings from its own dependency file) and returns its own
// dependencies, merged.
repo_deps fetch_install_dep(dep& d, const dep_install_context& context, install_walk& walk);

// d's own dependency set, every member installed first.
repo_deps initialize_transitive_deps(dep& d, const std::filesystem::path& source_dir,
                                     const dep_install_context& context, install_walk& walk);

// Where the sources of a remote dependency at a commit are unpacked.
std::filesystem::path get_extracted_path(const dep& d, const std::string& commit);
}  // namespace lacuret
