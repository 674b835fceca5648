#include <memory>

#include "console/log.hpp"
#include "distro/done_marker.hpp"
#include "distro/installers.hpp"
#include "distro/ship.hpp"
#include "qeb/env.hpp"
#include "qeb/run_cmd.hpp"
#include "qeb/scope_exit.hpp"

namespace lacuret::distro::emsdk {
namespace fs = std::filesystem;

namespace {
const char* const setup_marker = ".kuzo.setup";
// The SDK version is fixed whatever the distribution file says.
const char* const sdk_version = "2.0.15";

fs::path install_dir() { return target_dir_from_tool("emsdk"); }

void set_up(const tool& t, const fs::path& dir) {
  distro::ship("emsdk/" + t.sha1, t.url, t.sha1, dir, fs::path(t.root), "shipping emsdk", get_download_dir(), true,
               std::nullopt);
  log::info() << "initializing emsdk." << std::endl;
  // The SDK's scripts expect to run from its directory; the change is process-wide, so nothing else may
  // resolve relative paths meanwhile.
  const fs::path previous = fs::current_path();
  fs::current_path(dir);
  const auto restore = std::make_shared<qeb::scope_exit::scope_exit_guard>(
      "emsdk_setup",
      [previous] {
        std::error_code ignored;
        fs::current_path(previous, ignored);
      },
      [] {});
  run_cmd_or_throw("./emsdk", "update-tags");
  run_cmd_or_throw("./emsdk", "install", sdk_version);
  run_cmd_or_throw("./emsdk", "activate", sdk_version);
  if (t.patches)
    for (const auto& patch : *t.patches) {
      const fs::path destination =
          patch.relative_dest_file ? emscripten_root_path() / *patch.relative_dest_file : emscripten_root_path();
      distro::download(patch.url, destination, patch.sha1, true, std::nullopt);
    }
  write_already_done(dir, t.sha1, setup_marker);
}
}  // namespace

fs::path em_config() { return install_dir() / ".emscripten"; }
fs::path em_cache() { return install_dir() / ".emscripten_cache"; }
fs::path emscripten_root_path() { return install_dir() / "upstream" / "emscripten"; }

void ship(tool t, const std::string& target) {
  const fs::path dir = install_dir();
  set_env("EMSDK", dir.string());
  set_env("EM_CONFIG", em_config().string());
  set_env("EM_CACHE", em_cache().string());
  if (!is_already_done(dir, t.sha1, setup_marker)) {
    // The set-up runs the SDK's own installer in its folder: one kuzo at a time, and the second finds it done.
    const qeb::file_lock installing = lock_tool_home_entry(dir);
    if (!is_already_done(dir, t.sha1, setup_marker)) set_up(t, dir);
  }
  if (target.rfind("wasm", 0) == 0) {
    set_env("EMSCRIPTEN", emscripten_root_path().string());
    prepend_PATH(emscripten_root_path());
  }
  prepend_path_from_tool(t, dir);
}
}  // namespace lacuret::distro::emsdk
