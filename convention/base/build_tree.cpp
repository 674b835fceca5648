/*
 * Lays out the build directories of a target and writes the CMake proxy toolchain into them.
 * build_dir_of() decides where a project builds; the mk_ functions create directories, and the
 * get_ functions return canonical paths, which throws when the directory is missing, so the
 * matching mk_ call must come first. create_proxy_toolchain() joins the real toolchain, the
 * sysroot, the project's option files and the defines into one file for CMake.
 */
#include "convention/base/build_tree.hpp"

#include <stdexcept>

#include "console/log.hpp"
#include "convention/base/cmake_text.hpp"
#include "distro/distro.hpp"
#include "qeb/file.hpp"
#include "qeb/input_error.hpp"
#include "qeb/paths.hpp"

namespace lacuret {
const std::filesystem::path OPTS_PATH_COMPAT = ".qvvk/opts";
const std::filesystem::path OPTS_PATH = ".kuzo/opts";

namespace {
// The stem of the last element, so "libs/a/" builds in deps/a like "libs/a".
std::filesystem::path last_element_stem(std::filesystem::path p) {
  // A trailing slash leaves filename() empty, so the parent is taken instead. stem() also drops an
  // extension: "libs/b.v2" gives "b".
  if (p.has_relative_path() && p.filename().empty()) p = p.parent_path();
  return p.stem();
}

std::filesystem::path build_dir_of(const std::filesystem::path& project, const std::string& target,
                                   const std::filesystem::path& root, bool remote,
                                   const std::string& dependency_dir_name) {
  const auto target_dir = get_target_dir(root, target, remote);
  // Paths are compared by their elements, without looking at the disk, so the top-level project
  // must be passed in the same spelling as the root: "/p" and "/p/" differ, and the project would
  // land under deps. For the top-level project dependency_dir_name is ignored.
  if (project == root) return target_dir / "bin";
  if (!dependency_dir_name.empty()) return target_dir / "deps" / dependency_dir_name;
  return target_dir / "deps" / last_element_stem(project);
}
}  // namespace

void is_there_file_with_the_same_name_as_build_folder(const std::filesystem::path& project) {
  const auto build = get_build_base_dir(project);
  std::error_code ec;
  // The first check does not follow links and the second does: a link to a directory passes, while
  // a dangling link counts as present and is refused. With the error code given, a path that
  // cannot be examined counts as absent and raises nothing here.
  if (std::filesystem::exists(std::filesystem::symlink_status(build, ec)) &&
      !std::filesystem::is_directory(std::filesystem::status(build, ec)))
    throw qeb::input_error(
        "The root source directory contains a file named 'build', kuzo needs build/ to be a directory.");
}

void mk_build_dir(const std::filesystem::path& project, const std::string& target, const std::filesystem::path& root,
                  bool remote, const std::string& dependency_dir_name) {
  std::filesystem::create_directories(build_dir_of(project, target, root, remote, dependency_dir_name));
}

void mk_build_dir(const std::filesystem::path& project, const std::string& target, bool remote) {
  // Passing the project as its own root selects the "bin" directory.
  mk_build_dir(project, target, project, remote);
}

std::filesystem::path get_build_dir(const std::filesystem::path& project, const std::string& target,
                                    const std::filesystem::path& root, bool remote,
                                    const std::string& dependency_dir_name) {
  return std::filesystem::canonical(build_dir_of(project, target, root, remote, dependency_dir_name));
}

std::filesystem::path get_build_dir(const std::filesystem::path& project, const std::string& target, bool remote) {
  return get_build_dir(project, target, project, remote);
}

void mk_sysroot_dir(const std::filesystem::path& project, const std::string& target, bool remote) {
  std::filesystem::create_directories(get_target_dir(project, target, remote) / "sysroot");
}

std::filesystem::path get_sysroot_dir(const std::string& target, const std::filesystem::path& root, bool remote) {
  return std::filesystem::canonical(get_target_dir(root, target, remote) / "sysroot");
}

void setup_toplevel_project_sysroot(const std::filesystem::path& project, const std::string& target,
                                    const std::set<std::string>& /*defines*/, bool remote) {
  mk_build_dir(project, target, remote);
  mk_sysroot_dir(project, target, remote);
}

std::filesystem::path get_cmakelists_dir(const std::filesystem::path& project, const std::string& target,
                                         bool remote, bool generate) {
  // The recipe directory must already exist, since canonical() throws otherwise.
  if (generate) return std::filesystem::canonical(get_target_dir(project, target, remote) / "recipe");
  return std::filesystem::canonical(project);
}

std::filesystem::path determine_toolchain(const std::string& target) {
  // Only builds the path, for example "arm.cmake" for the target "arm"; whether the file exists is
  // not checked.
  return std::filesystem::path(distro::target_dir_from_tool("environments")) / (target + ".cmake");
}

std::vector<std::filesystem::path> option_files(const std::filesystem::path& project, const std::string& target) {
  // Later files can override plain variables set by earlier ones, so target files come after
  // general ones. For the target "arm" the order is .qvvk/opts, .kuzo/opts, .qvvk/opts.arm,
  // .kuzo/opts.arm. The suffix is added to the string because the path operator / would start a
  // new element.
  return {project / OPTS_PATH_COMPAT, project / OPTS_PATH, project / (OPTS_PATH_COMPAT.string() + "." + target),
          project / (OPTS_PATH.string() + "." + target)};
}

void include_opts_file(std::ostringstream& text, const std::filesystem::path& file) {
  log::debug() << "Checking presence of compile opts in : " << file.string() << std::endl;
  // The canonical path is absolute, so the include does not depend on the directory CMake is
  // processing.
  if (std::filesystem::exists(file))
    text << "include(" << cmake_quoted(std::filesystem::canonical(file).string()) << ")\n";
}

std::filesystem::path create_proxy_toolchain(const std::filesystem::path& project, const std::string& target,
                                             const std::filesystem::path& root, const std::set<std::string>& defines,
                                             const std::filesystem::path& sysroot, bool remote,
                                             const std::optional<std::filesystem::path>& toolchain,
                                             const std::string& dependency_dir_name) {
  const auto toolchain_file = toolchain ? *toolchain : determine_toolchain(target);
  const auto prefix = sysroot / "lib" / "cmake";
  std::ostringstream text;
  // The order of the text matters: the toolchain is included first, so that inserting at position
  // 0 puts the sysroot ahead of any roots it set. The ONLY modes confine libraries, headers and
  // packages to the root paths, while NEVER lets programs be found on the host.
  text << "# Include the toolchain file\n"
       << "include( " << cmake_quoted(toolchain_file.string()) << ")\n"
       << "\n"
       << "# Refine behaviour by giving CMAKE_FIND_ROOT_PATH priority to our sysroot\n"
       << "list(INSERT CMAKE_FIND_ROOT_PATH 0 " << cmake_quoted(sysroot.string()) << " )\n"
       << "list(APPEND CMAKE_PREFIX_PATH " << cmake_quoted(prefix.string()) << " )\n"
       << "\n"
       << "# Avoid BOOST autolinking on windows otherwise Hunter produced libs aren't found\n"
       << "add_compile_definitions(BOOST_ALL_NO_LIB=1)\n"
       << "\n"
       << "set(CMAKE_EXPORT_COMPILE_COMMANDS ON CACHE INTERNAL \"\")\n"
       << "set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)\n"
       << "set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)\n"
       << "set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)\n"
       << "set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)\n"
       << "\n"
       << "# required in Boost 1.73.0 PackageConfig files\n"
       << "cmake_policy(SET CMP0057 NEW)\n"
       << "\n"
       << "# required to take advantages of <PackageName>_Root variable\n"
       << "set(CMAKE_POLICY_DEFAULT_CMP0074 NEW CACHE STRING \"\")\n"
       << "set(CMAKE_FIND_USE_PACKAGE_ROOT_PATH TRUE CACHE BOOL \"\")\n";
  // Included after the settings above, so a project's option files can change them.
  for (const auto& file : option_files(project, target)) include_opts_file(text, file);
  text << "add_compile_definitions( ";
  // The set is sorted and free of duplicates, so the same defines give the same text whatever
  // order they were added in: B=2 and A=1 are written as A=1, then B=2. They go out unquoted, so
  // each must be a single CMake argument as it stands.
  for (const auto& define : defines) text << define << "\n";
  text << ")";

  // Must precede the write, as the top-level project's proxy file lives in this directory.
  std::filesystem::create_directories(sysroot);
  std::filesystem::path destination;
  if (project == root) {
    destination = sysroot / "proxy.cmake";
  } else {
    // get_build_dir() needs an existing directory, so it is created first. Each dependency has its
    // proxy file in its own build directory, because the option files included differ by project.
    mk_build_dir(project, target, root, remote, dependency_dir_name);
    destination = get_build_dir(project, target, root, remote, dependency_dir_name) / "proxy.cmake";
  }
  qeb::file::write_if_changed(destination.string(), text.str());
  return destination;
}
}  // namespace lacuret
