#pragma once
#include <cerrno>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "console/log.hpp"
#include "distro/distro.hpp"
#include "qeb/file.hpp"
#include "tests/support/scoped_env.hpp"
#include "tests/support/temp_dir.hpp"

namespace kuzo_test {
// A private home, tool home, git configuration home and temporary directory for one test, with every
// variable that could redirect them unset.
struct isolated_home {
  temp_dir root;
  scoped_env home{"HOME", (root.path() / "home").string()};
  scoped_env xdg{"XDG_CONFIG_HOME", (root.path() / "home" / ".config").string()};
  scoped_env tool_home{"KUZO_HOME_DIR", (root.path() / "toolhome").string()};
  scoped_env tmp{"TMPDIR", (root.path() / "tmp").string()};
  scoped_env qvvk_home{"QVVK_HOME_DIR", std::nullopt};
  scoped_env qvvk_distro{"QVVK_DISTRO_JSON", std::nullopt};
  scoped_env distro{"KUZO_DISTRO_JSON", (root.path() / "distro.json").string()};

  isolated_home() {
    for (const char* dir : {"home", "toolhome", "tmp", "work"}) std::filesystem::create_directories(root.path() / dir);
    qeb::file::from_string((root.path() / "distro.json").string(), R"({"modes": {"default": []}, "distro": []})");
  }
  // Where a test lays out its projects.
  std::filesystem::path work() const { return root.path() / "work"; }
  std::filesystem::path home_dir() const { return root.path() / "home"; }
  std::filesystem::path tool_home_dir() const { return root.path() / "toolhome"; }

  // Writes a file below base, creating its directories.
  static std::filesystem::path write(const std::filesystem::path& base, const std::string& relative,
                                     const std::string& text) {
    const auto file = base / relative;
    std::filesystem::create_directories(file.parent_path());
    qeb::file::from_string(file.string(), text);
    return file;
  }
};

// The log verbosity for the scope.
struct scoped_verbosity {
  explicit scoped_verbosity(int level) : old(lacuret::log::verbosity) { lacuret::log::verbosity = level; }
  ~scoped_verbosity() { lacuret::log::verbosity = old; }
  int old;
};

// The "environments" and "hunter" tools selected for the scope, so a target's toolchain file and the package
// manager's directory can be named.
struct selected_environments {
  selected_environments() : saved(lacuret::distro::tools_for_current_platform) {
    lacuret::distro::tool environments;
    environments.name = "environments";
    environments.sha1 = "0123456789abcdef0123456789abcdef01234567";
    lacuret::distro::tool hunter = environments;
    hunter.name = "hunter";
    lacuret::distro::tools_for_current_platform = {environments, hunter};
  }
  ~selected_environments() { lacuret::distro::tools_for_current_platform = saved; }
  std::vector<lacuret::distro::tool> saved;
};

// Where a build stops when the selected "environments" tool holds no generator mapping: the CMake runner's first
// read, before it starts any program or prints anything.
inline std::string runner_stop() {
  return "Reading File " + lacuret::distro::target_dir_from_tool("environments") +
         "/build_engine_mapping.json error " + std::generic_category().message(ENOENT);
}

// Runs the scope in another working directory.
struct scoped_cwd {
  explicit scoped_cwd(const std::filesystem::path& dir) : old(std::filesystem::current_path()) {
    std::filesystem::current_path(dir);
  }
  ~scoped_cwd() { std::filesystem::current_path(old); }
  std::filesystem::path old;
};
}  // namespace kuzo_test
