#include "distro/distro.hpp"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <functional>
#include <map>
#include <set>
#include <stdexcept>

#include "console/log.hpp"
#include "distro/address.hpp"
#include "distro/bundled_distribution.hpp"
#include "distro/distro_json.hpp"
#include "distro/done_marker.hpp"
#include "distro/installers.hpp"
#include "distro/pinned_distribution.hpp"
#include "distro/ship.hpp"
#include "qeb/file.hpp"
#include "qeb/input_error.hpp"
#include "qeb/json.hpp"
#include "qeb/paths.hpp"
#include "qeb/process_globals.hpp"
#include "web/download.hpp"
#include "web/sha1.hpp"

namespace lacuret::distro {
std::string DISTRO_JSON_URL = pinned::url;
std::string DISTRO_JSON_SHA1 = pinned::sha1;
std::string QVVK_ID = DISTRO_JSON_SHA1.substr(0, SHA1_SHORT_SIZE);
std::vector<tool> tools_for_current_platform;

std::filesystem::path get_distro_json() { return get_kuzo_dir() / "distro.json"; }
std::filesystem::path get_download_dir() { return get_kuzo_dir() / "downloads"; }
std::filesystem::path get_distro_mode() { return get_kuzo_dir() / ".distro.mode"; }
std::filesystem::path get_distro_dir() { return get_kuzo_dir() / QVVK_ID; }

namespace {
// A variable that exists with an empty value counts as set.
std::optional<std::string> env_value(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

// The later name wins when both exist.
std::optional<std::string> env_value(const char* old_name, const char* new_name) {
  auto value = env_value(new_name);
  return value ? value : env_value(old_name);
}

bool is_selected_platform(const std::string& os) { return os == "linux" || os == "all"; }
bool is_selected_arch(const std::string& arch) { return arch == "x86_64" || arch == "universal"; }

bool is_sha1(const std::string& text) {
  return text.size() == 40 && std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isxdigit(c); });
}

// Relative, and still inside its base once "." and ".." are folded: a path the file gives cannot name anything
// outside the tool home.
bool stays_inside(const std::string& text) {
  const std::filesystem::path path = std::filesystem::path(text).lexically_normal();
  if (path.has_root_path()) return false;
  return std::none_of(path.begin(), path.end(), [](const std::filesystem::path& part) { return part == ".."; });
}

// A name of a directory of its own in the tool home: not the tool home itself.
bool names_a_directory(const std::string& text) {
  return stays_inside(text) && !text.empty() && std::filesystem::path(text).lexically_normal() != ".";
}

[[noreturn]] void invalid_entry(const std::string& name, const std::string& field, const std::string& value) {
  throw qeb::input_error("Invalid distribution entry " + name + ": " + field + " " + value);
}

// The entry's values name directories and files that are created, replaced and removed: each must be checked
// before any is used.
void check_entry(const std::string& name, const tool& t) {
  if (!names_a_directory(name)) invalid_entry(name, "name", name);
  if (!is_sha1(t.sha1)) invalid_entry(name, "sha1", t.sha1);
  if (!stays_inside(t.root)) invalid_entry(name, "root", t.root);
  if (t.target && !names_a_directory(*t.target)) invalid_entry(name, "target", *t.target);
  if (t.module_path && !stays_inside(*t.module_path)) invalid_entry(name, "module_path", *t.module_path);
  if (t.relative_dest_file && !names_a_directory(*t.relative_dest_file))
    invalid_entry(name, "relative_dest_file", *t.relative_dest_file);
  if (!t.patches) return;
  for (const auto& patch : *t.patches) {
    if (!is_sha1(patch.sha1)) invalid_entry(name, "sha1", patch.sha1);
    if (patch.relative_dest_file && !names_a_directory(*patch.relative_dest_file))
      invalid_entry(name, "relative_dest_file", *patch.relative_dest_file);
  }
}
// The tool home's distribution file standing in for the program's own, which is not beside it: it must be that
// very file.
// Every installation goes below the tool home: one that is not a folder would fail the first of them, in words
// about a path below it.
void check_tool_home() {
  const std::filesystem::path home = get_kuzo_dir();
  std::error_code unknown;
  const auto status = std::filesystem::status(home, unknown);
  if (std::filesystem::exists(status) && !std::filesystem::is_directory(status))
    throw qeb::input_error("The tool home " + zzqt::download::quoted(home) +
                           " is not a folder: set KUZO_HOME_DIR to a folder kuzo may write in.");
}

std::string content_of_pinned_copy(const std::filesystem::path& file) {
  std::error_condition unreadable;
  std::string content = qeb::file::to_string(file.string(), unreadable);
  if (unreadable || sha1::to_hex(sha1::hash(content)) != DISTRO_JSON_SHA1)
    throw no_bundled_distribution(kuzo::cli::CURRENT_KUZO_BINARY);
  return content;
}
}  // namespace

void prepare(std::string mode) {
  log::debug() << "Preparing distribution config" << std::endl;
  check_tool_home();
  std::filesystem::path file = get_distro_json();
  const auto override_value = env_value("QVVK_DISTRO_JSON", "KUZO_DISTRO_JSON");
  // Where the file came from: the addresses written relative to it are taken from there.
  std::string source;

  if (!override_value || override_value->empty()) {
    // Without a pinned address the program carries its own distribution, beside its executable. Without it there,
    // the tool home may hold that very file from an earlier use: then only a tool still to fetch needs the source.
    if (!DISTRO_JSON_URL.empty()) {
      source = DISTRO_JSON_URL;
    } else if (const auto bundled = bundled_distribution(kuzo::cli::CURRENT_KUZO_BINARY)) {
      source = file_address(*bundled);
    } else if (!is_already_done(file, DISTRO_JSON_SHA1, ".kuzo.done")) {
      throw no_bundled_distribution(kuzo::cli::CURRENT_KUZO_BINARY);
    }
    if (!source.empty())
      ship("distro.json", source, DISTRO_JSON_SHA1, file, std::nullopt, std::nullopt, get_download_dir(), true,
           std::nullopt);
  } else if (override_value->rfind("http", 0) == 0) {
    source = *override_value;
    const auto sha1 = env_value("QVVK_DISTRO_JSON_SHA1", "KUZO_DISTRO_JSON_SHA1");
    if (!sha1)
      throw std::runtime_error("Couldn't download distribution file at " + source +
                               ": KUZO_DISTRO_JSON_SHA1 should be defined");
    ship(source, source, *sha1, file, std::nullopt, std::nullopt, get_download_dir(), true, std::nullopt);
  } else {
    // A local file is used where it lies: nothing is copied or verified.
    file = *override_value;
    source = file_address(file);
  }

  const std::string content = source.empty() ? content_of_pinned_copy(file) : qeb::file::to_string(file.string());
  QVVK_ID = sha1::to_hex(sha1::hash(content)).substr(0, SHA1_SHORT_SIZE);
  parse_distro_file(file, mode, source);
}

void parse_distro_file(const std::filesystem::path& path, const std::string& mode) {
  parse_distro_file(path, mode, file_address(path));
}

void parse_distro_file(const std::filesystem::path& path, const std::string& mode, const std::string& source) {
  log::debug() << "Parsing the distribution config located at " << zzqt::download::quoted(path) << std::endl;
  log::debug() << "Parsing the distribution config located at " << mode << std::endl;
  const auto distribution =
      qeb::json::read_given<distro_t>(qeb::file::to_string(path.string()), "Error in " + path.string());

  std::vector<std::string> names;
  if (mode == "all") {
    for (const auto& item : distribution.distro) names.push_back(item.name);
  } else if (auto found = distribution.modes.find(mode); found != distribution.modes.end()) {
    names = found->second;
  }

  for (const auto& item : distribution.distro)
    for (const auto& name : names) {
      if (name != item.name) continue;
      for (const auto& [os, archs] : item.platforms) {
        if (!is_selected_platform(os)) continue;
        for (const auto& [arch, entry] : archs) {
          if (!is_selected_arch(arch)) continue;
          check_entry(item.name, entry);
          tool selected = entry;
          selected.name = item.name;
          selected.url = resolve_address(selected.url, source);
          if (selected.patches)
            for (auto& patch : *selected.patches) patch.url = resolve_address(patch.url, source);
          log::debug() << "Found distribution tool: " << item.name << std::endl;
          log::debug() << "- URL: " << selected.url << std::endl;
          log::debug() << "- SHA1: " << selected.sha1 << std::endl;
          log::debug() << "- ROOT: " << selected.root << std::endl;
          tools_for_current_platform.push_back(std::move(selected));
        }
      }
    }
}

void ship_all(const std::string& target, const std::string& mode) {
  using installer = std::function<void(const tool&)>;
  const std::map<std::string, installer> installers = {
      {"python", [](const tool& t) { python::ship(t); }},
      {"go", [](const tool& t) { go::ship(t); }},
      {"jdk", [](const tool& t) { jdk::ship(t); }},
      {"openapi", [](const tool& t) { openapi::ship(t); }},
      {"make", [](const tool& t) { make::ship(t); }},
      {"perl", [](const tool& t) { perl::ship(t); }},
      {"hunter_gate", [](const tool& t) { hunter_gate::ship(t); }},
      {"emsdk", [&target](const tool& t) { emsdk::ship(t, target); }},
  };
  log::debug() << "Ship all tools" << std::endl;
  for (const auto& selected : tools_for_current_platform) {
    const std::string& name = *selected.name;
    log::debug() << "Shipping tool with name " << name << std::endl;
    if (auto found = installers.find(name); found != installers.end()) {
      found->second(selected);
    } else {
      log::debug() << "Shipping generic tool '" << name << "'" << std::endl;
      generic::ship(name, selected);
    }
  }
  // Rewritten only when it changes: a no-op build touches no file of the tool home.
  qeb::file::write_if_changed(get_distro_mode().string(), mode);
}

std::optional<tool> tool_from_name(const std::string& name) {
  for (const auto& t : tools_for_current_platform)
    if (t.name && *t.name == name) return t;
  return std::nullopt;
}

std::string get_sha_from_name(const std::string& name) {
  auto found = tool_from_name(name);
  // The distribution in use does not list it: a matter of that file, said in one line.
  if (!found) throw qeb::input_error("The " + name + " tool was not found.");
  return found->sha1.substr(0, SHA1_SHORT_SIZE);
}

std::string target_dir_from_tool(const std::string& name) {
  const std::string sha = get_sha_from_name(name);
  const auto found = tool_from_name(name);
  return (get_kuzo_dir() / found->target.value_or(name) / sha).string();
}

void check_target(const std::string& target) {
  const std::filesystem::path environments = target_dir_from_tool("environments");
  const std::filesystem::path mapping_file = environments / "build_engine_mapping.json";
  const auto mapping = qeb::json::read_given<std::map<std::string, std::string>>(
      qeb::file::to_string(mapping_file.string()), "Error in " + mapping_file.string());
  // A target with a toolchain file and no generator of its own builds with the default generator.
  std::set<std::string> offered;
  for (const auto& [name, generator] : mapping) offered.insert(name);
  std::error_code unreadable;
  for (const auto& entry : std::filesystem::directory_iterator(environments, unreadable))
    if (entry.path().extension() == ".cmake" && entry.is_regular_file(unreadable))
      offered.insert(entry.path().stem().string());
  // The target names a file and a directory: a path, "." or ".." is no target whatever the files say.
  const bool plain = !target.empty() && target != "." && target != ".." && target.find('/') == std::string::npos;
  if (plain && offered.count(target) != 0) return;
  std::string available;
  for (const auto& name : offered) available += (available.empty() ? "" : ", ") + name;
  throw qeb::input_error("Unknown target " + target + "; available: " + available);
}

namespace cmake {
std::filesystem::path cmake_module_path() {
  const std::string sha = get_sha_from_name("cmake");
  const auto module_path = tool_from_name("cmake")->module_path;
  // An empty value would name the install directory itself, which shipping a module into would replace.
  if (!module_path || module_path->empty())
    throw std::runtime_error("The cmake tool has no \"module_path\" in the distribution file.");
  return get_kuzo_dir() / "cmake" / sha / *module_path;
}
}  // namespace cmake
}  // namespace lacuret::distro
