#pragma once
#include <filesystem>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace lacuret {
// CMake option files of a project, each also read with "." + the target appended.
extern const std::filesystem::path OPTS_PATH_COMPAT;  // ".qvvk/opts"
extern const std::filesystem::path OPTS_PATH;         // ".kuzo/opts"

// Fails when the project's "build" exists and is not a directory; a missing one is fine.
void is_there_file_with_the_same_name_as_build_folder(const std::filesystem::path& project);

// R/build/T/bin when P is R (the top-level project), else R/build/T/deps/<name>, the name being the stem of P
// unless the dependency installation gave another (dependency_dir_name); created with parents.
void mk_build_dir(const std::filesystem::path& project, const std::string& target, const std::filesystem::path& root,
                  bool remote, const std::string& dependency_dir_name = {});
void mk_build_dir(const std::filesystem::path& project, const std::string& target, bool remote);
// The same directory in canonical form; it must exist.
std::filesystem::path get_build_dir(const std::filesystem::path& project, const std::string& target,
                                    const std::filesystem::path& root, bool remote,
                                    const std::string& dependency_dir_name = {});
std::filesystem::path get_build_dir(const std::filesystem::path& project, const std::string& target, bool remote);

void mk_sysroot_dir(const std::filesystem::path& project, const std::string& target, bool remote);
// canonical(R/build/T/sysroot): where every dependency is installed.
std::filesystem::path get_sysroot_dir(const std::string& target, const std::filesystem::path& root, bool remote);
void setup_toplevel_project_sysroot(const std::filesystem::path& project, const std::string& target,
                                    const std::set<std::string>& defines, bool remote);

// The directory holding the CMakeLists.txt to configure: the target's recipe directory when generated.
std::filesystem::path get_cmakelists_dir(const std::filesystem::path& project, const std::string& target,
                                         bool remote, bool generate);

// The target's toolchain file in the "environments" tool.
std::filesystem::path determine_toolchain(const std::string& target);
// The project's CMake option files for a target, in the order the proxy toolchain includes those that exist.
std::vector<std::filesystem::path> option_files(const std::filesystem::path& project, const std::string& target);

// Appends include("<canonical file>") when the option file exists.
void include_opts_file(std::ostringstream& text, const std::filesystem::path& file);

// Writes the proxy toolchain around the target's toolchain (or `toolchain` when given) and returns its path:
// sysroot/proxy.cmake for the top-level project, the dependency's build directory otherwise. The file is only
// rewritten when its content changes, so CMake does not configure again for nothing.
std::filesystem::path create_proxy_toolchain(const std::filesystem::path& project, const std::string& target,
                                             const std::filesystem::path& root, const std::set<std::string>& defines,
                                             const std::filesystem::path& sysroot, bool remote,
                                             const std::optional<std::filesystem::path>& toolchain = std::nullopt,
                                             const std::string& dependency_dir_name = {});
}  // namespace lacuret
