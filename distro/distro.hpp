#pragma once
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace lacuret::distro {
struct tool_patch {
  std::string url;
  std::string sha1;
  std::optional<std::string> relative_dest_file;
};

struct tool {
  std::optional<std::string> name;
  std::string url;
  std::string sha1;
  std::string root;
  std::optional<std::vector<std::string>> path;
  std::optional<std::string> target;
  std::optional<std::string> module_path;
  std::optional<std::string> relative_dest_file;
  std::optional<std::vector<tool_patch>> patches;
};

namespace json {
struct tool_item {
  std::string name;
  // operating-system key -> architecture key -> tool
  std::map<std::string, std::map<std::string, tool>> platforms;
};
}  // namespace json

struct distro_t {
  std::map<std::string, std::vector<std::string>> modes;
  std::vector<json::tool_item> distro;
};

// The pinned distribution file, fixed when the program is built (tests may point it elsewhere). An empty address
// stands for the distribution carried beside the executable, whose SHA-1 is still the pinned one.
extern std::string DISTRO_JSON_URL;
extern std::string DISTRO_JSON_SHA1;
constexpr int SHA1_SHORT_SIZE = 7;
// First SHA1_SHORT_SIZE digits of the SHA-1 of the distribution file in use.
extern std::string QVVK_ID;
// Tools selected for linux/x86_64, in selection order; only parse_distro_file appends.
extern std::vector<tool> tools_for_current_platform;

std::filesystem::path get_distro_json();
std::filesystem::path get_download_dir();
std::filesystem::path get_distro_mode();
// The tool home joined with the distribution id: where dependency sources are unpacked.
std::filesystem::path get_distro_dir();

// Obtains the distribution file (the override of KUZO_DISTRO_JSON / QVVK_DISTRO_JSON, else the pinned address,
// else the distribution beside the executable), sets QVVK_ID from its SHA-1 and selects the tools of mode.
void prepare(std::string mode);
// Appends the tools mode selects for linux/x86_64 to tools_for_current_platform. Their relative addresses are
// taken from source, the address the file came from (by default, where it lies); with an empty source they stay
// relative, and fetching from one of them fails (check_fetchable).
void parse_distro_file(const std::filesystem::path& path, const std::string& mode);
void parse_distro_file(const std::filesystem::path& path, const std::string& mode, const std::string& source);
// Installs every selected tool, then records mode in .distro.mode.
void ship_all(const std::string& target, const std::string& mode);

std::optional<tool> tool_from_name(const std::string& name);
std::string get_sha_from_name(const std::string& name);
// <tool home>/<target or name>/<short sha1>; need not exist.
std::string target_dir_from_tool(const std::string& name);

// Throws "Unknown target <t>; available: ..." unless the shipped environments offer `target` (their
// build-engine mapping names it, or they hold its toolchain file): a target names files and directories, so it
// must be one the distribution offers.
void check_target(const std::string& target);

namespace cmake {
// <tool home>/cmake/<short sha1 of cmake>/<its module_path>.
std::filesystem::path cmake_module_path();
}  // namespace cmake
}  // namespace lacuret::distro
