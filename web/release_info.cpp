/*
 * Fills the hash and version placeholders in a text with the release data for the machine that
 * builds a given target. The data comes from a JSON file kept per tag; if that cannot be used, the
 * release is fetched from GitHub, reduced to one entry per available platform and stored for the
 * next call. The target name is mapped to a host platform, and that platform's entry supplies the
 * two values.
 */
#include "web/release_info.hpp"

#include <algorithm>
#include <cctype>

#include <boost/regex.hpp>

#include "console/log.hpp"
#include "qeb/file.hpp"
#include "qeb/json.hpp"
#include "qeb/paths.hpp"
#include "web/git_credentials.hpp"
#include "web/github.hpp"

namespace kuzo {
// These names are searched for in lower-cased asset names, so they must be lower case. Each host
// in the map below must appear here too, or its targets would find no entry.
const std::vector<std::string> available_platforms{"windows", "macos", "linux"};
const std::map<std::string, std::string> relationship_between_target_platform_host{
    {"linux", "linux"}, {"macos", "macos"}, {"wasm", "linux"}, {"windows", "windows"}};
}  // namespace kuzo

namespace lacuret {
namespace {
// The tag is part of the cache path, so changing it makes the next call use a different cache
// file.
const char* const current_release = "v0.0.31";
const char* const release_owner = "kuzo-labs";
const char* const release_repository = "cli";

// The braces are escaped because a regex would otherwise read them as a repeat count; the pattern
// matches the literal text {{kuzo_version_hash}}.
const boost::regex placeholder_version_hash(R"(\{\{kuzo_version_hash\}\})");
const boost::regex placeholder_cli_version(R"(\{\{kuzo_cli_version\}\})");

std::string lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text;
}

// A credential without an endpoint, or with an empty one, counts as one for public GitHub, and the
// first such entry wins. With none, the lookup gets no credential.
std::optional<gh::auth> public_github_credential() {
  for (const auth_t& c : load_authentication_data())
    if (!c.endpoint || c.endpoint->empty()) return gh::auth{c.user, c.token};
  return std::nullopt;
}

void say_regenerated(const std::filesystem::path& file, const std::string& reason) {
  log::debug() << "A problem occurred in the file : " << file.string() << " : " << reason
               << " We will regenerate this file " << std::endl;
}
}  // namespace

void expand_current_release_info_in_packer_file(std::string& text, const std::string& target,
                                                const std::string& api_root) {
  const auto credentials = public_github_credential();
  expand_release_infos_in_packer(text, get_info_from_release(target, current_release, credentials, api_root));
}

release_info_platform_t get_info_from_release(const std::string& target, const std::string& tag,
                                              const std::optional<gh::auth>& credentials,
                                              const std::string& api_root) {
  auto list = get_release_info_from_file(tag);
  if (!list) {
    bool stood_in = false;
    list = to_release_info_t(get_kuzo_release_by_tag(tag, credentials, api_root, &stood_in));
    // Another release's hashes kept under this tag would make build machines install another program.
    if (!stood_in) store_release_info(*list, tag);
  }
  return get_info_from_platform(target, tag, *list);
}

void expand_release_infos_in_packer(std::string& text, const release_info_platform_t& info) {
  // format_literal inserts the value as it is; without it, '$' and '\\' in the value would be read
  // as format commands. All occurrences are replaced, and an empty value removes the placeholder.
  text = boost::regex_replace(text, placeholder_version_hash, info.hash_from_release, boost::regex_constants::format_literal);
  text = boost::regex_replace(text, placeholder_cli_version, info.version_from_release, boost::regex_constants::format_literal);
}

std::optional<std::vector<release_info_t>> get_release_info_from_file(const std::string& tag) {
  const std::filesystem::path file = get_release_info_file(tag);
  std::error_condition condition;
  const std::string text = qeb::file::to_string(file.string(), condition);
  if (condition) {
    say_regenerated(file, condition.message());
    return std::nullopt;
  }
  nlohmann::json parsed;
  try {
    parsed = nlohmann::json::parse(text);
  } catch (const nlohmann::json::exception& e) {
    say_regenerated(file, e.what());
    return std::nullopt;
  }
  // Wrong types in valid JSON count as a cache miss, like a missing or broken file, so the caller
  // fetches the release again. Other exceptions from the mapping pass through.
  try {
    return qeb::json::from_json<std::vector<release_info_t>>(parsed);
  } catch (const nlohmann::json::type_error& e) {
    say_regenerated(file, e.what());
    return std::nullopt;
  }
}

gh::releases::release_t get_kuzo_release_by_tag(const std::string& tag, const std::optional<gh::auth>& credentials,
                                                const std::string& api_root, bool* stood_in) {
  gh::releases::release_t found;
  // The lambda holds found by reference, so it must run before this function returns.
  const auto keep = [&found](gh::releases::release_t release) { found = std::move(release); };
  try {
    gh::get_release_by_tag(release_owner, release_repository, tag, keep, credentials, api_root);
    if (stood_in != nullptr) *stood_in = false;
  } catch (...) {
    gh::get_latest_release(release_owner, release_repository, keep, credentials, api_root);
    if (stood_in != nullptr) *stood_in = true;
  }
  return found;
}

// Each platform gets an entry, with an empty hash when the release gives none for it.
std::vector<release_info_t> to_release_info_t(const gh::releases::release_t& release) {
  std::vector<release_info_t> list;
  for (const std::string& platform : kuzo::available_platforms)
    list.push_back({platform, {get_assset_sha_from_release(release, platform), release.tag_name}});
  return list;
}

void store_release_info(const std::vector<release_info_t>& list, const std::string& tag) {
  const std::filesystem::path file = get_release_info_file(tag);
  // The directory is named after the tag and may not exist yet; an existing one is no error.
  std::filesystem::create_directories(file.parent_path());
  qeb::file::from_string(file.string(), qeb::json::to_json(list).dump());
}

// The tag is ignored, since the list already belongs to one release. An unknown target has the
// host "", which matches no entry built here, so both texts come back empty.
release_info_platform_t get_info_from_platform(const std::string& target, const std::string&,
                                               const std::vector<release_info_t>& list) {
  const std::string host = get_kuzo_host_platform_for_target(target);
  for (const release_info_t& entry : list)
    if (entry.platform == host) return entry.release_info;
  return {};
}

std::filesystem::path get_release_info_file(const std::string& tag) {
  return distro::get_kuzo_dir() / tag / "release_info.json";
}

std::string get_assset_sha_from_release(const gh::releases::release_t& release, const std::string& platform) {
  const auto asset = std::find_if(release.assets.begin(), release.assets.end(), [&](const gh::releases::asset_t& a) {
    return lower(a.name).find(platform) != std::string::npos;
  });
  if (asset == release.assets.end()) return "";
  // The release notes must hold the asset name in its original case, a colon and 40 digits or
  // capital letters. Group 1 is that whole run; the inner group holds only its last character. A
  // hash written in lower case does not match.
  const boost::regex pattern(asset->name + ":(([0-9]|[A-Z]){40})");
  boost::smatch match;
  if (!boost::regex_search(release.body, match, pattern)) return "";
  return lower(match[1].str());
}

std::string get_kuzo_host_platform_for_target(const std::string& target) {
  // "wasm-x" starts with "wasm" and so gives "linux". No key is a prefix of another, so the order
  // of the map does not matter; a new key should keep it so.
  for (const auto& [prefix, host] : kuzo::relationship_between_target_platform_host)
    if (target.compare(0, prefix.size(), prefix) == 0) return host;
  return "";
}
}  // namespace lacuret
