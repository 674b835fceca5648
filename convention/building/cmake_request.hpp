#pragma once
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace lacuret {
// One CMake configure and build of a project or dependency: what the caller asks of it.
struct cmake_request {
  std::filesystem::path project_dir{};
  std::string target{};
  std::string build_type{};
  bool generate = true;    // built from kuzo's recipe, not from the project's own CMakeLists.txt
  std::string generator{};  // empty: the target's own
  std::vector<std::string> cmake_args{};
  bool remote_build = false;
  std::optional<std::string> only{};  // the one CMake target to build
  bool install = false;
  bool is_dependency = false;
  // The count the user asked for limits the build under every generator; unset, Makefiles and Visual Studio build
  // with the count that fits the machine and other generators with their own.
  std::optional<unsigned long> jobs{};
  // The reading of qeb::file::changed_writes_on_this_thread() taken before this build wrote its recipe and proxy
  // files: the configure is skipped when none of them changed and the last configure still holds. Unset, CMake
  // always configures.
  std::optional<unsigned long> generated_since{};
  // The install copies every file, also those whose time matches their source's.
  bool install_every_file = false;
};
}  // namespace lacuret
